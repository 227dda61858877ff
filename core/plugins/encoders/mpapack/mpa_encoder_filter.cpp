/*
 * Encodes PCM audio into MPEG audio frames and sends each one downstream as a timed sample.
 * Incoming samples are queued as PCM, cut into pieces of the encoder's frame size, coded, and
 * delivered until the queue holds less than a frame. The encoder is created at the first media
 * sample and destroyed at end of stream or Stop, so each stream starts with the settings valid at
 * that time. The queue lock covers encoder, queue and coded buffer but is released for delivery,
 * while the settings have a mutex of their own.
 */
#include "core/plugins/encoders/mpapack/mpa_encoder_filter.h"

#include <cmath>
#include <cstring>
#include <new>

#include "codecs/mpeg_audio_header.h"
#include "common/debuglog.h"
#include "core/plugins/encoders/mpapack/mpa_encoder_pins.h"
#include "strmbase/evcode.h"
#include "strmbase/page_support.h"

namespace {

constexpr double kUnitsPerSecond = 10000000.0;

}  // namespace

CUnknown* CEncoderFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) CEncoderFilter(outer, result);
  if (!filter && result) *result = E_OUTOFMEMORY;
  return filter;
}

CEncoderFilter::CEncoderFilter(IUnknown* outer, HRESULT* result)
    : CBaseFilter(kMpegAudioEncoderName, outer, &m_csFilter, CLSID_MpegAudioEncoder) {
  // The result is written only on failure, so the caller must have set it to success beforehand.
  if (coded_.Alloc(kFrameBufferBytes) != UMC::UMC_OK && result) *result = E_OUTOFMEMORY;
}

CEncoderFilter::~CEncoderFilter() {
  // Pins share the filter's reference count in strmbase, so the filter owns them and deletes them
  // itself.
  delete m_pInput;
  delete m_pOutput;
}

HRESULT CEncoderFilter::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_ICodecAPI) return GetInterface(static_cast<ICodecAPI*>(this), object);
  if (iid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
  return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

// The pins are made at the first request for one of them. m_pInput stands for both, so they must
// be created together.
void CEncoderFilter::MakePins() {
  if (m_pInput) return;
  HRESULT hr = S_OK;
  m_pInput = new CEncoderInputPin(this, &hr);
  m_pOutput = new CEncoderOutputPin(this, &hr);
}

// Returns the pin without adding a reference, as strmbase expects, whereas FindPin adds one for
// its caller.
CBasePin* CEncoderFilter::GetPin(int n) {
  MakePins();
  if (n == 0) return m_pInput;
  if (n == 1) return m_pOutput;
  return nullptr;
}

HRESULT CEncoderFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (!pin) return E_POINTER;
  *pin = nullptr;
  MakePins();
  if (id && std::wcscmp(id, L"Input") == 0) *pin = m_pInput;
  if (id && std::wcscmp(id, L"Output") == 0) *pin = m_pOutput;
  if (!*pin) return VFW_E_NOT_FOUND;
  (*pin)->AddRef();
  return S_OK;
}

HRESULT CEncoderFilter::Pause() {
  CAutoLock lock(&m_csFilter);
  return CBaseFilter::Pause();
}

HRESULT CEncoderFilter::Stop() {
  CAutoLock lock(&m_csFilter);
  // The base stops the pins first, which releases a streaming thread waiting for an output buffer.
  // Only then is the queue lock taken and the encoder removed. The lock order is filter, then
  // queue.
  const HRESULT hr = CBaseFilter::Stop();
  CAutoLock queueLock(&m_csQueue);
  DestroyEncoder();
  queue_.Clear();
  return hr;
}

HRESULT CEncoderFilter::GetPages(CAUUID* pages) {
  return GetSinglePropertyPage(CLSID_MpegAudioEncoderPropertyPage, pages);
}

HRESULT CEncoderFilter::IsSupported(const GUID* api) { return PropertyIsSupported(MpaProperties(), api); }
HRESULT CEncoderFilter::IsModifiable(const GUID* api) { return PropertyIsModifiable(MpaProperties(), api); }

HRESULT CEncoderFilter::GetValue(const GUID* api, VARIANT* value) {
  if (!api || !value) return E_POINTER;
  const CodecProperty* property = FindProperty(MpaProperties(), *api);
  if (!property) return E_INVALIDARG;
  PropertyValue stored;
  stored.number = MpaSettingValue(Settings(), *api);
  return WritePropertyOutput(*property, stored, value);
}

// Changes the stored settings only. A running encoder keeps the parameters it was started with,
// and CreateEncoder takes the new ones for the next stream.
HRESULT CEncoderFilter::SetValue(const GUID* api, VARIANT* value) {
  if (!api || !value) return E_POINTER;
  std::lock_guard lock(settingsMutex_);
  return ChangeMpaSetting(*api, *value, &settings_);
}

// Returns a copy, so callers can use it without holding the mutex.
MpaSettings CEncoderFilter::Settings() const {
  std::lock_guard lock(settingsMutex_);
  return settings_;
}

HRESULT CEncoderFilter::Receive(IMediaSample* sample) {
  const AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
  // Samples of other streams are not audio data and go downstream unchanged, past the queue.
  if (props->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Downstream()->Receive(sample);
  {
    CAutoLock lock(&m_csQueue);
    if (!encoder_) {
      const HRESULT hr = CreateEncoder();
      if (FAILED(hr)) {
        ReportError(hr);  // a source stops at a failed delivery: the graph must hear why
        return hr;
      }
    }
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG length = sample->GetActualDataLength();
    const bool timed = (props->dwSampleFlags & AM_SAMPLE_TIMEVALID) != 0;
    // Kept until CodeNextFrame attaches it to the next coded frame, since this input may not
    // complete one.
    if (props->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) discontinuity_ = true;
    try {
      if (data && length > 0)
        queue_.Push(data, static_cast<size_t>(length), timed ? props->tStart / kUnitsPerSecond : -1.0);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  // Called after the lock is released, because CodeAndDeliver takes it for each frame and must not
  // hold it while delivering.
  return CodeAndDeliver(false);
}

HRESULT CEncoderFilter::EndOfStream() {
  // A failure has already been reported from inside, and the end of stream is passed on regardless
  // so that downstream can finish.
  CodeAndDeliver(true);
  {
    CAutoLock lock(&m_csQueue);
    DestroyEncoder();  // the next sample starts a stream of its own
  }
  return m_pOutput->DeliverEndOfStream();
}

// Runs under the queue lock held by Receive. encoder_ is set only after Init has succeeded, so
// after a failure it stays null and the next sample tries again.
HRESULT CEncoderFilter::CreateEncoder() {
  const WAVEFORMATEX* wave = m_pInput->WaveFormat();
  if (!wave) return E_FAIL;
  const MpaSettings settings = Settings();
  params_ = UMC::MP3EncoderParams{};
  params_.channels = wave->nChannels;
  params_.sampleRate = static_cast<int>(wave->nSamplesPerSec);
  params_.bitsPerSample = wave->wBitsPerSample;
  params_.bitrate = settings.bitrate;
  params_.stereoMode = 1;
  params_.layer = settings.layer;
  params_.rateControl = settings.rateControl;
  params_.forceMpeg1 = settings.forceMpeg1;
  // Must come before Init, which gets the corrected bitrate through params_.
  TakeAllowedBitrate();
  auto encoder = std::unique_ptr<UMC::MP3Encoder>(new (std::nothrow) UMC::MP3Encoder);
  if (!encoder) return E_OUTOFMEMORY;
  if (encoder->Init(&params_) != UMC::UMC_OK) return E_FAIL;
  encoder_ = std::move(encoder);
  queue_.SetFormat(params_.channels, params_.sampleRate);
  draining_ = false;
  return S_OK;
}

// Replaces a bitrate that the layer does not permit for this channel count with the nearest
// permitted one. The sample rate picks the table: 48000 Hz belongs to MPEG-1, while 24000 Hz is
// not found there and uses version 2. A layer outside 1 to 3 is left alone.
void CEncoderFilter::TakeAllowedBitrate() {
  // Entry 0 is a filler, so that the layer number can be the index.
  constexpr int kLayerFields[] = {0, kMpegLayer1, kMpegLayer2, kMpegLayer3};
  if (params_.layer < 1 || params_.layer > 3) return;
  const int version = MpegAudioSampleRateIndex(kMpegVersion1, params_.sampleRate) >= 0 ? kMpegVersion1 : kMpegVersion2;
  const int layer = kLayerFields[params_.layer];
  const int kbps = params_.bitrate / 1000;
  if (MpegAudioModeAllows(version, layer, params_.channels, kbps)) return;
  const int allowed = NearestAllowedMpegAudioBitrate(version, layer, params_.channels, kbps);
  if (allowed <= 0) return;
  orvaDbgLog(TRACE, 1, L"MPEG audio Layer %d does not allow %d kbit/s with %d channel(s): coding %d kbit/s",
             params_.layer, kbps, params_.channels, allowed);
  params_.bitrate = allowed * 1000;
}

void CEncoderFilter::DestroyEncoder() {
  if (encoder_) encoder_->Close();
  encoder_.reset();
  draining_ = false;
}

// Codes and delivers one frame per turn until nothing more is ready, as one input sample can hold
// several frames. The lock is taken anew for each frame, so Stop can get in between.
HRESULT CEncoderFilter::CodeAndDeliver(bool ending) {
  for (;;) {
    Frame frame;
    HRESULT error = S_OK;
    Coded coded = Coded::kNone;
    {
      CAutoLock lock(&m_csQueue);
      coded = CodeNextFrame(ending, &frame, &error);
    }
    if (coded == Coded::kNone) return S_OK;
    if (coded == Coded::kFailed) {
      ReportError(error);
      return error;
    }
    const HRESULT hr = Deliver(frame);
    if (FAILED(hr)) {
      ReportError(hr);
      return hr;
    }
  }
}

CEncoderFilter::Coded CEncoderFilter::CodeNextFrame(bool ending, Frame* frame, HRESULT* error) {
  // Happens when the stream ends before any media sample came, or when Stop removed the encoder
  // between two frames.
  if (!encoder_) return Coded::kNone;
  const UMC::Status status = CodeFromQueue(ending, &coded_);
  if (status == UMC::UMC_ERR_NOT_ENOUGH_DATA) return Coded::kNone;  // waits for more input
  if (status != UMC::UMC_OK) {
    *error = E_FAIL;
    return Coded::kFailed;
  }
  if (coded_.GetDataSize() == 0) return Coded::kNone;  // drained
  // The bytes are copied because coded_ is reused for the next frame and delivery runs outside the
  // lock.
  frame->bytes.assign(coded_.GetDataPointer(), coded_.GetDataPointer() + coded_.GetDataSize());
  // Seconds become units of 100 ns: 0.024 gives 240000. Rounding avoids losing a unit to an
  // inexact double.
  frame->start = std::llround(coded_.GetStartTime() * kUnitsPerSecond);
  frame->stop = std::llround(coded_.GetEndTime() * kUnitsPerSecond);
  frame->discontinuity = discontinuity_;
  discontinuity_ = false;
  return Coded::kFrame;
}

// Feeds queued PCM to the encoder until it returns a frame. With frames of 1152 samples, 2500
// queued samples make two frames; the other 196 wait for more input or, when ending, are padded to
// a full frame. After that the encoder is called without input to give up the frames it still
// holds.
UMC::Status CEncoderFilter::CodeFromQueue(bool ending, UMC::MediaData* out) {
  const auto frameSamples = static_cast<size_t>(encoder_->FrameSamples());
  double start = 0.0;
  // Pop is tried first, so padding touches only the remainder after the last full frame.
  while (!draining_ &&
         (queue_.Pop(frameSamples, &pcm_, &start) || (ending && queue_.PopPadded(frameSamples, &pcm_, &start)))) {
    UMC::MediaData in;
    in.SetBufferPointer(pcm_.data(), pcm_.size());
    in.SetTime(start);
    const UMC::Status status = encoder_->GetFrame(&in, out);
    if (status != UMC::UMC_ERR_NOT_ENOUGH_DATA) return status;  // a frame, or a failure
    // The core holds this frame back for its look-ahead: code the next one.
  }
  if (!ending) return UMC::UMC_ERR_NOT_ENOUGH_DATA;
  // Later calls for this stream skip the queue and only collect held frames, until an empty result
  // ends the loop in CodeAndDeliver.
  draining_ = true;
  return encoder_->GetFrame(nullptr, out);  // a held frame, or nothing (size 0)
}

HRESULT CEncoderFilter::Deliver(const Frame& frame) {
  IMediaSample* sample = nullptr;
  REFERENCE_TIME start = frame.start;
  REFERENCE_TIME stop = frame.stop;
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&sample, &start, &stop, 0);
  if (FAILED(hr)) return hr;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  // The buffer must take the whole frame. On failure the sample is released here, as it would
  // otherwise never return to its allocator.
  if (!data || sample->GetSize() < static_cast<LONG>(frame.bytes.size())) {
    sample->Release();
    return E_FAIL;
  }
  std::memcpy(data, frame.bytes.data(), frame.bytes.size());
  sample->SetActualDataLength(static_cast<LONG>(frame.bytes.size()));
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(TRUE);  // every MPEG audio frame can be decoded alone
  sample->SetDiscontinuity(frame.discontinuity ? TRUE : FALSE);
  hr = m_pOutput->Deliver(sample);
  // Drops this method's own reference whether or not delivery succeeded; a receiver that keeps the
  // sample holds its own.
  sample->Release();
  return hr;
}

// EC_ERRORABORT tells the filter graph that streaming cannot go on, with the error code as its
// first parameter.
void CEncoderFilter::ReportError(HRESULT error) { NotifyEvent(EC_ERRORABORT, error, 0); }
