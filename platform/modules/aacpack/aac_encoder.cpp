/*
 * Codes 16-bit PCM to AAC LC in a DirectShow transform filter and delivers each coded frame as one
 * sample with an ADTS header. The type methods settle both formats, then StartStreaming takes a
 * copy of the options and opens the encoder. Receive and EndOfStream both go through
 * CodeAndDeliver, which collects coded frames in ready_ and hands them one by one to DeliverFrame.
 * Options set while streaming are used from the next StartStreaming on, since coding reads
 * streaming_ and not options_.
 */
#include "platform/modules/aacpack/aac_encoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/adts_header.h"
#include "common/debuglog.h"
#include "strmbase/evcode.h"
#include "strmbase/formats.h"
#include "strmbase/uuids.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace {

// Samples per channel in one AAC LC frame; the output times are counted in these units.
constexpr int kFrameSamples = 1024;
constexpr int kVariableRateFullness = 0x7FF;
constexpr long kOutputBufferBytes = 8192;  // an ADTS frame of two channels is at most 1543 bytes

// Returns null unless the block is large enough to be read as a WAVEFORMATEX. The result points
// into the media type's own block, so it must not be kept beyond that type.
const WAVEFORMATEX* WaveOf(const CMediaType& type) {
  if (type.formattype != FORMAT_WaveFormatEx || !type.pbFormat || type.cbFormat < sizeof(WAVEFORMATEX)) return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
}

// Shared by GetMediaType and DeliverFrame, so the codec configuration and the frame headers are
// built from the same fields. The frame length is left for DeliverFrame to fill in.
AdtsHeader LcHeader(int samplingFrequencyIndex, int channels) {
  AdtsHeader header;
  header.protection_absent = 1;
  header.profile = kAacProfileLc;  // the field holds the object type minus one
  header.sampling_frequency_index = samplingFrequencyIndex;
  header.channel_configuration = channels;
  header.adts_buffer_fullness = kVariableRateFullness;
  return header;
}

}  // namespace

CUnknown* CAacEncoder::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) CAacEncoder(outer, result);
  if (!filter && result) *result = E_OUTOFMEMORY;
  return filter;
}

CAacEncoder::CAacEncoder(IUnknown* outer, HRESULT*)
    : CTransformFilter(kAacEncoderName, outer, CLSID_AacEncoder), options_(DefaultAudioCodecOptions()) {}

HRESULT CAacEncoder::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IOrvaCodecOpts) return GetInterface(static_cast<IOrvaCodecOpts*>(this), object);
  return CTransformFilter::NonDelegatingQueryInterface(iid, object);
}

// Any rate above zero will do, because the encoder is opened with the input's rate and resamples
// to the chosen one.
HRESULT CAacEncoder::CheckInputType(const CMediaType* in) {
  const WAVEFORMATEX* wave = WaveOf(*in);
  const bool pcm = in->majortype == MEDIATYPE_Audio && in->subtype == MEDIASUBTYPE_PCM && wave &&
                   wave->wBitsPerSample == 16 && (wave->nChannels == 1 || wave->nChannels == 2) &&
                   wave->nSamplesPerSec > 0;
  return pcm ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAacEncoder::CheckTransform(const CMediaType* in, const CMediaType* out) {
  if (CheckInputType(in) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  const WAVEFORMATEX* wave = WaveOf(*out);
  const bool aac = out->majortype == MEDIATYPE_Audio && out->subtype == MEDIASUBTYPE_AAC && wave &&
                   wave->wFormatTag == WAVE_FORMAT_RAW_AAC1;
  return aac ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAacEncoder::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  // The downstream filter's wishes are only raised, never lowered.
  request->cBuffers = std::max<LONG>(request->cBuffers, 4);
  request->cbBuffer = std::max<LONG>(request->cbBuffer, kOutputBufferBytes);
  request->cbAlign = std::max<LONG>(request->cbAlign, 1);
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  // SetProperties may succeed and still grant less than was asked, so the granted size is checked.
  return actual.cbBuffer < kOutputBufferBytes ? E_FAIL : S_OK;
}

// Mode 0 gives mono; any other mode follows the input, so mono input stays mono. Without a
// readable input format the answer is 1.
WORD CAacEncoder::OutputChannels(const AudioCodecOptions& options) const {
  const WAVEFORMATEX* input = WaveOf(m_pInput->CurrentMediaType());
  if (options.stereoMode == 0 || !input) return 1;
  return input->nChannels;
}

HRESULT CAacEncoder::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  const AudioCodecOptions options = Options();
  const WORD channels = OutputChannels(options);
  // These two bytes follow the WAVEFORMATEX as its extra data, which is how raw AAC types carry
  // the decoder configuration. For LC (object type 2), rate index 4 and two channels the
  // standard's bit layout gives 0x12 0x10.
  const std::array<BYTE, 2> config = AudioSpecificConfig(LcHeader(options.samplingFrequencyIndex, channels));
  BYTE block[sizeof(WAVEFORMATEX) + 2];
  WAVEFORMATEX wave{};
  wave.wFormatTag = WAVE_FORMAT_RAW_AAC1;
  wave.nChannels = channels;
  wave.nSamplesPerSec = static_cast<DWORD>(AdtsSampleRate(options.samplingFrequencyIndex));
  // Bytes per second: 128 kbit/s become 128 × 1000 / 8 = 16000.
  wave.nAvgBytesPerSec = static_cast<DWORD>(AacBitrateKbps(options.bitrateIndex) * 1000 / 8);
  wave.nBlockAlign = 1;
  wave.wBitsPerSample = 16;
  wave.cbSize = static_cast<WORD>(config.size());
  std::memcpy(block, &wave, sizeof wave);
  std::memcpy(block + sizeof wave, config.data(), config.size());
  type->ResetFormatBuffer();
  type->InitMediaType();
  type->SetType(&MEDIATYPE_Audio);
  type->SetSubtype(&MEDIASUBTYPE_AAC);
  type->SetFormatType(&FORMAT_WaveFormatEx);
  type->SetSampleSize(0);
  type->SetVariableSize();
  return type->SetFormat(block, sizeof block) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CAacEncoder::StartStreaming() {
  const WAVEFORMATEX* input = WaveOf(m_pInput->CurrentMediaType());
  if (!input) return E_UNEXPECTED;
  // One copy serves the whole run, so the opened encoder and the ADTS headers agree even if
  // SetOptions is called meanwhile.
  streaming_ = Options();
  outputRate_ = AdtsSampleRate(streaming_.samplingFrequencyIndex);
  outputChannels_ = OutputChannels(streaming_);
  if (streaming_.profile != kAacProfileLc) {
    orvaDbgLog(TRACE, 1, L"AAC profile %d is not available, coding AAC LC", streaming_.profile);
  }
  if (static_cast<int>(input->nSamplesPerSec) != outputRate_) {
    orvaDbgLog(TRACE, 1, L"Resampling %u Hz to %d Hz for AAC", input->nSamplesPerSec, outputRate_);
  }
  const AudioCodecOptions options = streaming_;
  const int rate = outputRate_;
  const int channels = outputChannels_;
  const UMC::Status opened =
      encoder_.Open("aac", static_cast<int>(input->nSamplesPerSec), input->nChannels,
                    [&options, rate, channels](AVCodecContext* context, AVDictionary** settings) {
                      context->sample_rate = rate;
                      av_channel_layout_default(&context->ch_layout, channels);
                      context->bit_rate = AacBitrateKbps(options.bitrateIndex) * 1000LL;
                      context->profile = FF_PROFILE_AAC_LOW;
                      av_dict_set(settings, "aac_tns", options.noiseShaping ? "1" : "0", 0);
                      return true;
                    });
  if (opened != UMC::UMC_OK) {
    orvaDbgLog(ERROR, 1, L"AAC encoder refused %d Hz, %d channels, %d kbit/s", rate, channels,
               AacBitrateKbps(options.bitrateIndex));
    return E_FAIL;
  }
  ready_.clear();
  // Below zero means that no media sample has arrived yet; Receive replaces it with the first
  // one's start.
  firstStart_ = -1;
  framesOut_ = 0;
  delaySamples_ = encoder_.DelaySamples();
  return S_OK;
}

// Nothing is drained here: samples still held by the encoder are coded only if EndOfStream came
// first.
HRESULT CAacEncoder::StopStreaming() {
  encoder_.Close();
  ready_.clear();
  return S_OK;
}

HRESULT CAacEncoder::Receive(IMediaSample* sample) {
  const AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
  if (props->dwStreamId != AM_STREAM_MEDIA) return CTransformFilter::Receive(sample);  // passed on unchanged
  // Only the first sample's time is used, or 0 if it has none. Later times come from the count of
  // frames, so gaps between input samples do not show in the output.
  if (firstStart_ < 0) firstStart_ = (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? props->tStart : 0;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  const WAVEFORMATEX* input = WaveOf(m_pInput->CurrentMediaType());
  // Frames here are sample groups over all channels: 4096 bytes of 16-bit stereo make 4096 / 4 =
  // 1024.
  const int frames = data && input ? sample->GetActualDataLength() / input->nBlockAlign : 0;
  // Empty samples must stop here, since a null pointer tells CodeAndDeliver to drain the encoder.
  if (frames <= 0) return S_OK;
  // The sample's buffer need not be aligned for 16-bit reads: libswresample reads it bytewise.
  return CodeAndDeliver(reinterpret_cast<const int16_t*>(data), frames);
}

HRESULT CAacEncoder::EndOfStream() {
  // The held frames have to go out before the base class passes the end of stream downstream. The
  // result is not used, so the end is passed on even when draining fails.
  if (encoder_.IsOpen()) CodeAndDeliver(nullptr, 0);
  return CTransformFilter::EndOfStream();
}

// Null samples drain the encoder, others are coded. One call may yield no frame or several, hence
// the queue. On a failure the queue is emptied, so no stale frame goes out with a later call.
HRESULT CAacEncoder::CodeAndDeliver(const int16_t* samples, int frames) {
  const UMC::Status status = samples ? encoder_.Encode(samples, frames, &ready_) : encoder_.Drain(&ready_);
  if (status != UMC::UMC_OK) {
    ready_.clear();
    ReportError(E_FAIL);
    return E_FAIL;
  }
  while (!ready_.empty()) {
    const HRESULT hr = DeliverFrame(ready_.front());
    ready_.pop_front();
    if (FAILED(hr)) {
      ready_.clear();
      ReportError(hr);
      return hr;
    }
  }
  return S_OK;
}

HRESULT CAacEncoder::DeliverFrame(const mediakit::AudioPacket& raw) {
  AdtsHeader header = LcHeader(streaming_.samplingFrequencyIndex, outputChannels_);
  // The ADTS length field counts the header as well as the coded data.
  header.aac_frame_length = static_cast<int>(kAdtsHeaderSize + raw.size());
  // A frame's time is when its decoded output starts: the encoder's priming
  // (1024 samples) before the input's first sample for the first frame.
  const REFERENCE_TIME origin = firstStart_ - delaySamples_ * 10000000LL / outputRate_;
  // Times are computed from the frame count, not by adding up rounded durations, so errors don't
  // build up and each stop equals the next start. At 44100 Hz with an origin of 0, frame 0 runs
  // from 0 to 232199 and frame 1 from 232199 to 464399, in 100 ns units.
  REFERENCE_TIME start = origin + framesOut_ * kFrameSamples * 10000000LL / outputRate_;
  REFERENCE_TIME stop = origin + (framesOut_ + 1) * kFrameSamples * 10000000LL / outputRate_;
  IMediaSample* sample = nullptr;
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&sample, &start, &stop, 0);
  if (FAILED(hr)) return hr;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  // The whole frame must fit before anything is written; the buffer goes back to its allocator on
  // refusal.
  if (!data || sample->GetSize() < header.aac_frame_length) {
    sample->Release();
    return E_FAIL;
  }
  WriteAdtsHeader(header, data);
  std::memcpy(data + kAdtsHeaderSize, raw.data(), raw.size());
  sample->SetActualDataLength(header.aac_frame_length);
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(TRUE);
  ++framesOut_;
  hr = m_pOutput->Deliver(sample);
  // Gives up this method's reference whatever Deliver returned; a receiver that keeps the sample
  // holds its own.
  sample->Release();
  return hr;
}

// EC_ERRORABORT tells the filter graph that streaming cannot go on.
void CAacEncoder::ReportError(HRESULT error) { NotifyEvent(EC_ERRORABORT, error, 0); }

AudioCodecOptions CAacEncoder::Options() const {
  // The copy is made under the lock that SetOptions holds, so a reader never gets half of an old
  // record and half of a new one.
  std::lock_guard lock(optionsMutex_);
  return options_;
}

HRESULT CAacEncoder::GetVersion(int* version) {
  if (!version) return E_POINTER;
  *version = kAudioCodecOptionsVersion;
  return S_OK;
}

HRESULT CAacEncoder::GetOptions(void* record, int version) { return ReadAudioCodecOptions(Options(), record, version); }

HRESULT CAacEncoder::GetDefaultOptions(void* record, int version) {
  return ReadDefaultAudioCodecOptions(record, version);
}

HRESULT CAacEncoder::SetOptions(const void* record, int version) {
  // Held over check and copy alike; a refused record leaves options_ as it was.
  std::lock_guard lock(optionsMutex_);
  return WriteAudioCodecOptions(record, version, &options_);
}
