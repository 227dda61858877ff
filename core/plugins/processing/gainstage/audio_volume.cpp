/*
 * Negotiates the media types on connection, then applies the gains to each buffer, measures its
 * levels and publishes them. SetMediaType keeps both pins' types in inputType_ and outputType_,
 * from which the buffer sizing and the processing read their formats. The input has to be
 * connected first, because the offered output type and the buffer size are derived from it. Host
 * settings reach the audio through gains_ and mixToMono_.
 */
#include "core/plugins/processing/gainstage/audio_volume.h"

#include <algorithm>
#include <new>

#include "common/debuglog.h"
#include "core/plugins/processing/gainstage/pcm_gain.h"
#include "core/plugins/processing/gainstage/wave_types.h"
#include "strmbase/page_support.h"

namespace {

constexpr LONG kOutputBuffers = 3;

// The reference points into the type's own format block: the type must carry at least a
// WAVEFORMATEX, and the reference must not be used after the type is reassigned.
const WAVEFORMATEX& WaveOf(const CMediaType& type) { return *reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat); }

}  // namespace

CUnknown* AudioVolume::CreateInstance(IUnknown* outer, HRESULT* result) {
  orvaDbgLogA(TRACE, 3, "AudioVolume::CreateInstance");
  auto* filter = new (std::nothrow) AudioVolume(outer);
  if (!filter && result) *result = E_OUTOFMEMORY;
  return filter;
}

AudioVolume::AudioVolume(IUnknown* outer) : CTransformFilter(L"Audio Volume", outer, CLSID_AudioVolume) {}

// The members are destroyed after this body, and levelCallbacks_ then waits for its thread, so
// releasing the filter can take a moment while a callback is still running.
AudioVolume::~AudioVolume() { orvaDbgLogA(TRACE, 3, "AudioVolume::~AudioVolume"); }

HRESULT AudioVolume::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IAudioVolumeInfo) return GetInterface(static_cast<IAudioVolumeInfo*>(this), object);
  if (iid == IID_IAudioVolumeGain) return GetInterface(static_cast<IAudioVolumeGain*>(this), object);
  if (iid == IID_IAudioVolumeVolume) return GetInterface(static_cast<IAudioVolumeVolume*>(this), object);
  if (iid == IID_IAudioVolumeMix) return GetInterface(static_cast<IAudioVolumeMix*>(this), object);
  if (iid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
  return CTransformFilter::NonDelegatingQueryInterface(iid, object);
}

CBasePin* AudioVolume::GetPin(int n) { return GetPinNamed(n, L"Input", L"Output"); }

HRESULT AudioVolume::GetPages(CAUUID* pages) { return GetSinglePropertyPage(CLSID_AudioVolumePropPage, pages); }

HRESULT AudioVolume::SetCallback(void* context, AudioLevelCallback callback) {
  return levelCallbacks_.Add(context, callback);
}

HRESULT AudioVolume::RemoveCallback(void*, AudioLevelCallback callback) { return levelCallbacks_.Remove(callback); }

HRESULT AudioVolume::ClearCallback() {
  orvaDbgLogA(TRACE, 3, "AudioVolume::ClearCallback");
  levelCallbacks_.Clear();
  return S_OK;
}

HRESULT AudioVolume::SetGain(LONG channel, double gain) { return gains_.SetGain(channel, gain); }

HRESULT AudioVolume::GetGain(LONG channel, double* gain) { return gains_.GetGain(channel, gain); }

HRESULT AudioVolume::SetMute(BOOL mute) {
  orvaDbgLogA(TRACE, 3, "AudioVolume::SetMute: %d", mute);
  gains_.SetMute(mute != FALSE);
  return S_OK;
}

HRESULT AudioVolume::GetMute(BOOL* mute) {
  if (mute) *mute = gains_.IsMuted() ? TRUE : FALSE;
  return S_OK;
}

HRESULT AudioVolume::SetVolume(LONG percent) {
  orvaDbgLogA(TRACE, 3, "AudioVolume::SetVolume: %d", percent);
  return gains_.SetVolume(percent);
}

HRESULT AudioVolume::GetVolume(LONG* percent) { return gains_.GetVolume(percent); }

HRESULT AudioVolume::SetMixToMono(bool mono) {
  // The filter lock keeps the output from being connected between the test and the store, which
  // would leave a connected type that no longer fits the flag.
  CAutoLock lock(&m_csFilter);
  orvaDbgLogA(TRACE, 3, "AudioVolume::SetMixToMono: %d", mono ? 1 : 0);
  if (m_pOutput && m_pOutput->IsConnected()) return E_FAIL;
  mixToMono_ = mono;
  return S_OK;
}

HRESULT AudioVolume::GetMixToMono(bool* mono) {
  if (!mono) return E_FAIL;
  *mono = mixToMono_;
  return S_OK;
}

HRESULT AudioVolume::CheckInputType(const CMediaType* in) {
  if (!in || !ProcessableWave(*in)) return VFW_E_TYPE_NOT_ACCEPTED;
  orvaDbgLogA(TRACE, 5, "AudioVolume::CheckInputType: media type is accepted");
  return S_OK;
}

HRESULT AudioVolume::CheckTransform(const CMediaType* in, const CMediaType* out) {
  const HRESULT hr = CheckInputType(in);
  if (hr != S_OK) return hr;
  if (!out || *out->Type() != MEDIATYPE_Audio || *out->Subtype() != MEDIASUBTYPE_PCM) return E_FAIL;
  // The whole derived type has to match, so any other PCM type is refused; Transform converts
  // nothing but the channel count.
  return *out == OutputTypeOf(*in, mixToMono_) ? S_OK : E_FAIL;
}

HRESULT AudioVolume::SetMediaType(PIN_DIRECTION direction, const CMediaType* type) {
  (direction == PINDIR_INPUT ? inputType_ : outputType_) = *type;
  return S_OK;
}

HRESULT AudioVolume::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  // One type is offered, at position 0. VFW_S_NO_MORE_ITEMS is a success code, so a caller has to
  // compare with S_OK before using the type.
  if (position > 0 || !m_pInput || !m_pInput->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  *type = OutputTypeOf(inputType_, mixToMono_);
  return S_OK;
}

HRESULT AudioVolume::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!allocator || !request) return E_POINTER;
  if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
  // 48 kHz 16-bit stereo has blocks of 4 bytes, so at least 4 x 48000 = 192000 bytes are
  // requested.
  const WAVEFORMATEX& wave = WaveOf(inputType_);
  // A second of audio even when the type's byte rate is understated.
  request->cbBuffer =
      static_cast<LONG>(std::max<ULONGLONG>(wave.nAvgBytesPerSec, ULONGLONG{wave.nBlockAlign} * wave.nSamplesPerSec));
  request->cBuffers = kOutputBuffers;
  request->cbAlign = std::max<LONG>(request->cbAlign, 1);
  request->cbPrefix = 0;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  // SetProperties can succeed and still grant less than requested, so the granted size is compared
  // too.
  return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

void AudioVolume::TakeSampleType(IMediaSample* in, IMediaSample* out) {
  AM_MEDIA_TYPE* changed = nullptr;
  // S_OK means the sample carries a new type; the usual sample has none, and the current types
  // stay.
  if (in->GetMediaType(&changed) != S_OK || !changed) return;
  orvaDbgLogA(TRACE, 3, "AudioVolume::Transform: received format change on start of transform or while transforming");
  const CMediaType input(*changed);
  DeleteMediaType(changed);
  m_pInput->SetMediaType(&input);
  // In mono mode the output stays mono: the processing writes one sample per frame.
  CMediaType output = OutputTypeOf(input, mixToMono_);
  m_pOutput->SetMediaType(&output);
  out->SetMediaType(&output);
}

HRESULT AudioVolume::Transform(IMediaSample* in, IMediaSample* out) {
  // This comes first because it can replace inputType_ and outputType_, from which the format
  // reference and the block sizes below are read.
  TakeSampleType(in, out);
  const WAVEFORMATEX& wave = WaveOf(inputType_);
  BYTE* input = nullptr;
  BYTE* output = nullptr;
  HRESULT hr = in->GetPointer(&input);
  if (FAILED(hr)) {
    orvaDbgLogA(TRACE, 0, "AudioVolume::Transform: GetPointer for buffer in returned with hr = 0x%X", hr);
    return hr;
  }
  hr = out->GetPointer(&output);
  if (FAILED(hr)) {
    orvaDbgLogA(TRACE, 0, "AudioVolume::Transform: GetPointer for buffer out returned with hr = 0x%X", hr);
    return hr;
  }
  const bool mono = mixToMono_;
  const int outBlock = WaveOf(outputType_).nBlockAlign;
  const LONG inLength = in->GetActualDataLength();
  const LONG outSize = out->GetSize();
  orvaDbgLogA(TRACE, 9, "AudioVolume::Transform: sizein: %i, sizeout: %i", inLength, outSize);
  // For 16-bit stereo mixed to mono, 4802 input bytes with blocks of 4 and 2 give 1200 frames and
  // 2400 output bytes, if the output holds them; the 2 spare bytes are dropped.
  const std::size_t frames = FramesToProcess(inLength, outSize, wave.nBlockAlign, outBlock);
  const PcmFormat format{wave.nChannels, wave.wBitsPerSample};
  // Applied returns one copy for the whole buffer, so a gain or mute change made meanwhile is
  // heard from the next buffer on.
  const AudioLevels levels = ProcessPcm(input, output, frames, format, mono, gains_.Applied());
  out->SetActualDataLength(static_cast<LONG>(frames) * outBlock);
  // Without frames the levels are all 0, and publishing them would report silence that was not in
  // the audio.
  if (frames > 0) levelCallbacks_.Publish(levels);
  return S_OK;
}
