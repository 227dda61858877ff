// The clip bridge's sink filter; threads and locks: see bridge_sink.h.
#include "platform/modules/clipbridge/bridge_sink.h"

#include "strmbase/uuids.h"
#include "video/video_format.h"

namespace clipbridge {
namespace {

// A picture this late tells the upstream filter to catch up.
constexpr REFERENCE_TIME kLateLimit = 400000;

bool IsPcm16(const AM_MEDIA_TYPE& type) {
  // The block's size is checked before it is read as a WAVEFORMATEX.
  if (type.majortype != MEDIATYPE_Audio || type.formattype != FORMAT_WaveFormatEx || !type.pbFormat ||
      type.cbFormat < sizeof(WAVEFORMATEX)) {
    return false;
  }
  const auto* format = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
  // Either the tag or the subtype may say PCM, so an extensible format block passes when its
  // subtype is PCM.
  return (format->wFormatTag == WAVE_FORMAT_PCM || type.subtype == MEDIASUBTYPE_PCM) && format->wBitsPerSample == 16 &&
         format->nChannels > 0 && format->nSamplesPerSec > 0;
}

bool IsConvertibleVideo(const AM_MEDIA_TYPE& type) {
  if (type.majortype != MEDIATYPE_Video) return false;
  const std::optional<video::FrameFormat> format = video::FrameFormatOf(type);
  return format && video::IsUncompressed(format->subtype) && format->subtype != MEDIASUBTYPE_v210;
}

}  // namespace

// An input for one stream kind. It holds a sample back until its start time on the stream clock,
// then pushes it to the current target on the upstream thread. The ended flag is atomic because
// the other pin's thread reads it too.
class BridgeSink::InputPin final : public CBaseInputPin {
 public:
  InputPin(BridgeSink* filter, StreamKind kind, HRESULT* result)
      : CBaseInputPin(L"Clip bridge input", filter, &filter->filterLock_, result,
                      kind == kVideoStream ? L"Video" : L"Audio"),
        owner_(filter),
        kind_(kind) {}

  StreamKind Kind() const { return kind_; }
  bool Ended() const { return ended_.load(); }
  void Rearm() { ended_.store(false); }
  const CMediaType& ConnectionType() const { return m_mt; }

  HRESULT CheckMediaType(const CMediaType* type) override {
    const bool fits = kind_ == kVideoStream ? IsConvertibleVideo(*type) : IsPcm16(*type);
    return fits ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT Receive(IMediaSample* sample) override {
    HRESULT hr = CBaseInputPin::Receive(sample);
    // S_FALSE is passed up as well, since it tells the upstream filter to stop sending.
    if (hr != S_OK) return hr;
    REFERENCE_TIME start = 0, stop = 0;
    if (FAILED(sample->GetTime(&start, &stop))) return S_OK;  // a sample without a time has no place
    REFERENCE_TIME late = 0;
    // The wait was broken off by a stop or a flush, so the sample is not pushed.
    if (!owner_->WaitUntil(start, &late)) return S_FALSE;
    // The limit is 40 ms in 100 ns units. A picture 500000 late (50 ms) sends a note asking for
    // half the rate, and is still pushed.
    if (kind_ == kVideoStream && late > kLateLimit) {
      Quality quality{Famine, 500, late, start};
      PassNotify(quality);
    }
    // Comes before the target test, so the position moves on even when nobody takes the samples.
    owner_->RegisterPosition(this, start, stop);
    // Fetched after the wait, so a target set while the sample was waiting is the one that gets
    // it.
    CComPtr<RenderSource> target = owner_->Target();
    if (!target) return S_OK;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG size = sample->GetActualDataLength();
    if (kind_ == kVideoStream) {
      if (const std::optional<video::FrameFormat> format = video::FrameFormatOf(m_mt)) {
        target->PushVideo(owner_, *format, data, size, start, stop);
      }
    } else {
      // The cast relies on CheckMediaType, which accepts audio only with a block of at least this
      // size.
      target->PushAudio(owner_, *reinterpret_cast<const WAVEFORMATEX*>(m_mt.pbFormat), data, size, start);
    }
    return S_OK;
  }
  HRESULT EndOfStream() override {
    // Set before the owner is told, because OnEndOfStream reads it; the other way round, the last
    // pin to end would still count as running.
    ended_.store(true);
    owner_->OnEndOfStream(this);
    return S_OK;
  }
  HRESULT BeginFlush() override {
    // Lets a Receive that is waiting for its time return, so that it does not hold up the flush.
    owner_->ReleaseWaiters();
    return CBaseInputPin::BeginFlush();
  }
  HRESULT EndFlush() override {
    // Until this is cleared, WaitUntil returns false at once; from here on samples wait for their
    // time again.
    owner_->released_.store(false);
    return CBaseInputPin::EndFlush();
  }

 private:
  BridgeSink* const owner_;
  const StreamKind kind_;
  std::atomic<bool> ended_{false};
};

BridgeSink::BridgeSink(bool video, bool audio, HRESULT* result)
    : CBaseFilter(L"Clip Bridge Sink", nullptr, &filterLock_, CLSID_ClipBridgeSink, result) {
  // The video pin goes in first, which makes it pin 0 when present and the first choice for the
  // position below.
  if (video) pins_.push_back(std::make_unique<InputPin>(this, kVideoStream, result));
  if (audio) pins_.push_back(std::make_unique<InputPin>(this, kAudioStream, result));
}

BridgeSink::~BridgeSink() = default;

HRESULT BridgeSink::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IClipBridgeSink) return GetInterface(static_cast<IClipBridgeSink*>(this), object);
  if (iid == IID_IMediaSeeking || iid == IID_IMediaPosition) {
    std::lock_guard guard(seekingLock_);
    // The position helper is made on the first request and then stays bound to the pin chosen
    // here. With no pin connected nothing is made, the base answers, and a later request tries
    // again.
    if (!seeking_) {
      // The position of the first connected input's upstream filter (the video, when connected).
      for (const std::unique_ptr<InputPin>& pin : pins_) {
        if (!pin->IsConnected()) continue;
        HRESULT hr = S_OK;
        seeking_ = std::make_unique<CRendererPosPassThru>(L"Clip bridge position", GetOwner(), &hr, pin.get());
        seekingPin_ = pin.get();
        break;
      }
    }
    if (seeking_) return seeking_->NonDelegatingQueryInterface(iid, object);
  }
  return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

int BridgeSink::GetPinCount() { return static_cast<int>(pins_.size()); }

CBasePin* BridgeSink::GetPin(int n) {
  return n >= 0 && n < static_cast<int>(pins_.size()) ? pins_[static_cast<std::size_t>(n)].get() : nullptr;
}

HRESULT BridgeSink::Pause() {
  // Only leaving the stopped state clears the flags. A pause while running keeps them, so a stream
  // that has ended still counts as ended.
  if (m_State == State_Stopped) {
    released_.store(false);
    for (const std::unique_ptr<InputPin>& pin : pins_) pin->Rearm();
  }
  return CBaseFilter::Pause();
}

HRESULT BridgeSink::Stop() {
  // Comes before the base's Stop, so that a Receive does not sleep on until its sample is due. The
  // flag stays set until Pause leaves the stopped state.
  ReleaseWaiters();
  const HRESULT hr = CBaseFilter::Stop();
  std::lock_guard guard(seekingLock_);
  if (seeking_) seeking_->ResetMediaTime();
  return hr;
}

LONG BridgeSink::GetStreamCount() {
  LONG count = 0;
  for (const std::unique_ptr<InputPin>& pin : pins_) count += pin->IsConnected() ? 1 : 0;
  return count;
}

HRESULT BridgeSink::Flush() {
  // What waits for its time is let go; nothing else is held here.
  ReleaseWaiters();
  return S_OK;
}

void BridgeSink::Carried(bool (&carried)[kStreamKinds]) {
  carried[kVideoStream] = carried[kAudioStream] = false;
  for (const std::unique_ptr<InputPin>& pin : pins_) {
    if (pin->IsConnected()) carried[pin->Kind()] = true;
  }
}

const AM_MEDIA_TYPE* BridgeSink::ConnectedType(StreamKind kind) {
  for (const std::unique_ptr<InputPin>& pin : pins_) {
    // The pointer leads into the pin's own type, so use it only while that connection lasts.
    if (pin->Kind() == kind && pin->IsConnected()) return &pin->ConnectionType();
  }
  return nullptr;
}

void BridgeSink::SetTarget(RenderSource* source) {
  std::lock_guard guard(targetLock_);
  target_ = source;
}

// Returns a counted reference taken under the lock, so a source in use stays alive through its
// push even if SetTarget changes the target meanwhile.
CComPtr<RenderSource> BridgeSink::Target() {
  std::lock_guard guard(targetLock_);
  return target_;
}

// Returns true once stream time has reached the start, with the lateness, and false when released.
// The release is tested first and so wins over a sample that is already due. While the filter is
// paused or has no clock, the sample is simply held.
bool BridgeSink::WaitUntil(REFERENCE_TIME start, REFERENCE_TIME* late) {
  std::unique_lock guard(waitLock_);
  for (;;) {
    if (released_.load()) return false;
    if (m_State == State_Running && m_pClock) {
      REFERENCE_TIME now = 0;
      m_pClock->GetTime(&now);
      now -= m_tStart;
      if (now >= start) {
        *late = now - start;
        return true;
      }
      // Converts 100 ns units to milliseconds, plus one because the division rounds down: 25000
      // left gives 3 ms. The slice caps the sleep so that a change of state or clock is noticed
      // without a wake-up.
      const auto remaining = std::chrono::milliseconds((start - now) / 10000 + 1);
      wake_.wait_for(guard, std::min<std::chrono::milliseconds>(remaining, kWaitSlice));
    } else {
      wake_.wait_for(guard, kWaitSlice);
    }
  }
}

void BridgeSink::RegisterPosition(InputPin* pin, REFERENCE_TIME start, REFERENCE_TIME stop) {
  std::lock_guard guard(seekingLock_);
  // Times from the other pin are ignored, so the position follows a single stream.
  if (seeking_ && pin == seekingPin_) seeking_->RegisterMediaTime(start, stop);
}

void BridgeSink::OnEndOfStream(InputPin*) {
  for (const std::unique_ptr<InputPin>& pin : pins_) {
    // Unconnected pins are not waited for. With video and audio connected, the first to end
    // returns here and the second reports the end to the target.
    if (pin->IsConnected() && !pin->Ended()) return;
  }
  if (CComPtr<RenderSource> target = Target()) target->FeederEnded(this);
}

void BridgeSink::ReleaseWaiters() {
  // The flag is atomic, yet it is set under the lock so that it cannot fall between a waiter's
  // test and its sleep, where the wake-up would be missed.
  std::lock_guard guard(waitLock_);
  released_.store(true);
  wake_.notify_all();
}

}  // namespace clipbridge
