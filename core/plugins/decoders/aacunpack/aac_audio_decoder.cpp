/*
 * Negotiates types and builds the codec for an AAC audio filter. The WAVEFORMATEX of the connected
 * input is the source throughout: GetMediaType derives the offered PCM type from it,
 * CheckOutputType compares a proposed type with it, and CreateDecoder fills the codec parameters
 * from it. The parameters point at the config bytes, and m_pCodec and m_pCodecParams are plain
 * pointers to objects owned here, so DeleteDecoder releases and clears all of them together.
 */
#include "core/plugins/decoders/aacunpack/aac_audio_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "core/plugins/decoders/postproc/video_processing.h"

const REGPINTYPES kAacDecoderInputTypes[3] = {
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_AAC},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_MP4A_UPPER},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_MP4A_LOWER},
};
const REGPINTYPES kAacDecoderOutputTypes[1] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};

namespace {

constexpr char kAacunpackKey[] = "SOFTWARE\\Orvantis\\aacunpack";
constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = com::GuidLiteral("{00000001-0000-0010-8000-00AA00389B71}");

// The WAVEFORMATEX of a type, when its format block holds a whole one.
const WAVEFORMATEX* WaveFormatOf(const CMediaType& type) {
  // The length check is what allows callers to read every field, and to subtract
  // sizeof(WAVEFORMATEX) from the block length without wrapping below zero.
  if (type.formattype != FORMAT_WaveFormatEx || !type.Format() || type.FormatLength() < sizeof(WAVEFORMATEX)) {
    return nullptr;
  }
  return reinterpret_cast<const WAVEFORMATEX*>(type.Format());
}

bool IsAacSubtype(const GUID& subtype) {
  return subtype == MEDIASUBTYPE_AAC || subtype == MEDIASUBTYPE_MP4A_UPPER || subtype == MEDIASUBTYPE_MP4A_LOWER;
}

}  // namespace

CUnknown* CAACAudioDecoder::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) CAACAudioDecoder(outer, result);
  // When the allocation fails no constructor runs to report an error, so it is set here; `result`
  // may be null.
  if (!filter && result) *result = E_OUTOFMEMORY;
  return filter;
}

CAACAudioDecoder::CAACAudioDecoder(IUnknown* outer, HRESULT* result)
    : CBaseAudioDecoder(kAacDecoderName, outer, CLSID_AACAudioDecoder, result) {
  orvaDbgLogTrace(0, "orvantis AAC Decoder - Build: %s , %s - Version: %d", __DATE__, __TIME__, kVersion);
  // The forceCpu registry value, 0 when absent, goes to the processor selection.
  UMC::InitFilterProcessorType(kAacDecoderNameNarrow, getRegistryKey(kAacunpackKey, "forceCpu", 0));
}

// Releases the codec while this class's members still exist.
CAACAudioDecoder::~CAACAudioDecoder() { DeleteDecoder(); }

HRESULT CAACAudioDecoder::CheckInputType(const CMediaType* in) {
  if (!in) return E_POINTER;
  // A format block shorter than a WAVEFORMATEX is refused: the decoder reads every field of one.
  if (in->majortype != MEDIATYPE_Audio || !IsAacSubtype(in->subtype) || !WaveFormatOf(*in)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

const WAVEFORMATEX* CAACAudioDecoder::InputFormat() {
  // The returned pointer refers to the pin's own media type, so it must not be kept beyond a
  // change of that type.
  if (!m_pInput->IsConnected() || m_pInput->CurrentMediaType().majortype != MEDIATYPE_Audio) return nullptr;
  return WaveFormatOf(m_pInput->CurrentMediaType());
}

HRESULT CAACAudioDecoder::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  const WAVEFORMATEX* in = InputFormat();
  // Exactly one type is offered, at position 0. Without a usable input format the list is simply
  // empty, which is a success code and not an error.
  if (position > 0 || !in || !type) return VFW_S_NO_MORE_ITEMS;
  WAVEFORMATEXTENSIBLE format{};
  WAVEFORMATEX& wave = format.Format;
  wave.nChannels = in->nChannels;
  wave.nSamplesPerSec = in->nSamplesPerSec;
  // Compressed formats often leave the sample size at 0; 16 bits are assumed then.
  wave.wBitsPerSample = in->wBitsPerSample != 0 ? in->wBitsPerSample : 16;
  // Derived from the fields above, so the order matters: 2 channels of 16 bits give 4 bytes a
  // block, and at 48000 Hz 192000 bytes a second.
  wave.nBlockAlign = static_cast<WORD>(wave.nChannels * wave.wBitsPerSample / 8);
  wave.nAvgBytesPerSec = wave.nSamplesPerSec * wave.nBlockAlign;
  ULONG size = sizeof(WAVEFORMATEX);
  // A plain WAVEFORMATEX cannot say which speaker a channel belongs to, so more than two channels
  // use the extensible form with a mask. Both start with the same WAVEFORMATEX, and `size` decides
  // how much of `format` is copied into the type.
  if (wave.nChannels <= 2) {
    wave.wFormatTag = WAVE_FORMAT_PCM;
  } else {
    wave.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    wave.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    format.Samples.wValidBitsPerSample = 16;
    // Beyond 6 channels the mask stays 0, which assigns no speakers.
    format.dwChannelMask = wave.nChannels <= 6 ? UMC::ChannelMaskOf(wave.nChannels) : 0;
    format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    size = sizeof(WAVEFORMATEXTENSIBLE);
  }
  type->InitMediaType();
  type->SetType(&MEDIATYPE_Audio);
  type->SetSubtype(&MEDIASUBTYPE_PCM);
  type->SetFormatType(&FORMAT_WaveFormatEx);
  type->SetFormat(reinterpret_cast<const BYTE*>(&format), size);
  type->SetVariableSize();
  type->SetTemporalCompression(FALSE);
  return S_OK;
}

HRESULT CAACAudioDecoder::CheckOutputType(const CMediaType* out) {
  if (!out) return E_POINTER;
  // The output is judged against the input, so the input pin has to be connected first.
  if (!m_pInput->IsConnected()) return VFW_E_TYPE_NOT_ACCEPTED;
  if (out->majortype != MEDIATYPE_Audio) {
    orvaDbgLogTrace(7, "CheckOutputType: Failed - output not MEDIATYPE_Audio");
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  if (out->formattype != FORMAT_WaveFormatEx) {
    orvaDbgLogTrace(7, "CheckOutputType: Failed - output not FORMAT_WaveFormatEx");
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  const WAVEFORMATEX* o = WaveFormatOf(*out);
  if (!o || out->IsTemporalCompressed()) return VFW_E_TYPE_NOT_ACCEPTED;
  // A tag of 0 passes as unspecified, like the zero fields further down.
  if (o->wFormatTag != 0 && o->wFormatTag != WAVE_FORMAT_PCM && o->wFormatTag != WAVE_FORMAT_EXTENSIBLE) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  const CMediaType& input = m_pInput->CurrentMediaType();
  if (input.formattype != FORMAT_WaveFormatEx) {
    orvaDbgLogTrace(7, "CheckOutputType: Failed - input not FORMAT_WaveFormatEx");
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  const WAVEFORMATEX* i = WaveFormatOf(input);
  // Nothing to compare with, so the checks on the output type alone decide.
  if (!i) return S_OK;
  struct Field {
    int in;
    int out;
    const char* log;
  };
  const Field fields[] = {
      {i->wBitsPerSample, o->wBitsPerSample, "CheckOutputType: Failed - mismatch wBitsPerSample %d/%d"},
      {static_cast<int>(i->nSamplesPerSec), static_cast<int>(o->nSamplesPerSec),
       "CheckOutputType: Failed - mismatch nSamplesPerSec %d/%d"},
      {i->nChannels, o->nChannels, "CheckOutputType: Failed - mismatch nChannels %d/%d"},
  };
  for (const Field& field : fields) {
    // A 0 on either side means unknown and matches anything: 0 against 16 bits passes, 48000
    // against 44100 Hz is refused.
    if (field.in != 0 && field.out != 0 && field.in != field.out) {
      orvaDbgLogTrace(7, field.log, field.in, field.out);
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
  }
  return S_OK;
}

HRESULT CAACAudioDecoder::CreateDecoder() {
  // Makes a repeated call start afresh instead of leaving the old codec with replaced parameters.
  DeleteDecoder();
  params_.reset(new (std::nothrow) UMC::AACDecoderParams());
  if (params_) {
    if (const WAVEFORMATEX* in = InputFormat()) {
      // Input and output start from the same description.
      for (UMC::AudioStreamInfo* info : {&params_->m_info_in, &params_->m_info_out}) {
        info->channels = in->nChannels;
        info->sample_frequency = static_cast<int>(in->nSamplesPerSec);
        info->bitPerSample = in->wBitsPerSample;
        // Bytes a second become bits a second: 16000 gives 128000. An unknown rate leaves the
        // default.
        if (in->nAvgBytesPerSec != 0) info->bitrate = static_cast<int>(in->nAvgBytesPerSec * 8);
        info->stream_type = UMC::AAC_RAW_AUDIO;
        info->stream_subtype = 0;
        if (const unsigned mask = UMC::ChannelMaskOf(in->nChannels)) info->channel_mask = mask;
      }
      // The AudioSpecificConfig behind the WAVEFORMATEX, never read beyond the format block.
      const size_t available = m_pInput->CurrentMediaType().FormatLength() - sizeof(WAVEFORMATEX);
      // cbSize is only a claim of the format block: if it says 5 but 2 bytes follow the header, 2
      // are copied. A cbSize of 0 or 1 yields no config.
      const size_t configBytes = std::min<size_t>(in->cbSize, available);
      if (in->cbSize > 1 && configBytes > 0) {
        config_.reset(new (std::nothrow) UMC::MediaData());
        if (config_ && config_->Alloc(configBytes) == UMC::UMC_OK) {
          std::memcpy(config_->GetDataPointer(), reinterpret_cast<const BYTE*>(in + 1), configBytes);
          config_->SetDataSize(configBytes);
          // Set only after the copy succeeded. m_pData is a plain pointer, so config_ has to live
          // as long as params_.
          params_->m_pData = config_.get();
        }
      }
    }
  }
  decoder_.reset(new (std::nothrow) UMC::AACDecoder());
  m_pCodecParams = params_.get();
  m_pCodec = decoder_.get();
  // On failure one of the two may still exist; the decoding loop answers a failure with
  // DeleteDecoder.
  return params_ && decoder_ ? S_OK : E_FAIL;
}

HRESULT CAACAudioDecoder::DeleteDecoder() {
  // Closed first, while the parameters and config bytes it was given still exist.
  if (decoder_) decoder_->Close();
  decoder_.reset();
  params_.reset();
  config_.reset();
  m_pCodec = nullptr;
  m_pCodecParams = nullptr;
  return S_OK;
}
