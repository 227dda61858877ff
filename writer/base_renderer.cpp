/*
 * Carries a writer filter through its states and moves samples from its pins to data_sink_. Pause
 * from the stopped state prepares the sink, the first Run after it sets the start time and starts
 * rendering, and Stop closes the sink and clears the flags of the run. In between, Receive turns a
 * sample into a packet and hands it over under the track number that GetTrackIndex derives from
 * the connected pins. When the last pin ends its stream, the sink is flushed and closed and the
 * graph is told. A sink failure raises EC_ERRORABORT at most once until Stop clears abort_raised_.
 */
#include "writer/base_renderer.h"

#include <algorithm>

#include "com/errorinfo.h"
#include "common/debuglog.h"
#include "common/time_utils.h"
#include "strmbase/evcode.h"
#include "strmbase/pospassthru.h"
#include "winbase/text.h"

namespace BS {
namespace {

// 100 ns units since 1970-01-01 UTC.
LONGLONG UtcNowReferenceTime() {
  orva::TimeOfDay now{};
  orva::gettimeofday(&now, nullptr);
  // The seconds are widened before the multiplication, which would overflow 32 bits. 2 s and 5 us
  // give 20000050 units.
  return static_cast<LONGLONG>(now.seconds) * 10000000 + static_cast<LONGLONG>(now.microseconds) * 10;
}

// A timed sample's media time is its decode time where the source knows one
// (a demuxer reading a file): the H.264 parser then need not derive it.
void TakeDecodeTime(IMediaSample* sample, MediaPacket* packet) {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  // An untimed sample stays untimed, even if it carries a media time.
  if (packet->pts == kNoTime || sample->GetMediaTime(&start, &stop) != S_OK) return;
  // Only dts is replaced; pts keeps the sample's own time. A sample shown at 120 ms with a media
  // start of 800000 units gets a dts of 80 ms.
  packet->dts = ReferenceTimeToMs(start);
  packet->dts_given = 1;
}

}  // namespace

CBaseRenderer::CBaseRenderer(const wchar_t* objectName, IUnknown* outer, REFCLSID clsid, HRESULT* result)
    : CBaseFilter(objectName, outer, &filter_lock_, clsid, result) {}

CBaseRenderer::~CBaseRenderer() {
  if (position_) position_->Release();
  // Each pin joins its watchdog, which calls into this filter.
  for (CInputPin* pin : pins_) delete pin;
}

HRESULT CBaseRenderer::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), object);
  if (iid == IID_ICodecProp) return GetInterface(static_cast<ICodecProp*>(this), object);
  // Both interfaces come from one helper object, made on the first request. Its QueryInterface
  // adds the reference that the caller gets.
  if (iid == IID_IMediaSeeking || iid == IID_IMediaPosition) {
    IUnknown* passThru = nullptr;
    const HRESULT hr = GetPositionPassThru(&passThru);
    if (FAILED(hr)) return hr;
    return passThru->QueryInterface(iid, object);
  }
  return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

// Hands out position_ without adding a reference: the filter keeps its own until the destructor
// releases it. After a failure position_ is null again, so a later call makes a new attempt.
HRESULT CBaseRenderer::GetPositionPassThru(IUnknown** passThru) {
  CAutoLock lock(&filter_lock_);
  if (!position_) {
    IPin* pin = pins_.empty() ? nullptr : pins_.front();
    const HRESULT hr = CreatePosPassThru(GetOwner(), TRUE, pin, &position_);
    if (FAILED(hr)) {
      position_ = nullptr;
      return hr;
    }
    if (!position_) return E_OUTOFMEMORY;
  }
  *passThru = position_;
  return S_OK;
}

HRESULT CBaseRenderer::FindPin(LPCWSTR id, IPin** pin) {
  orvaDbgLog(TRACE, 5, L"CBaseRenderer::FindPin");
  return CBaseFilter::FindPin(id, pin);
}

HRESULT CBaseRenderer::GetState(DWORD milliseconds, FILTER_STATE* state) {
  orvaDbgLog(TRACE, 9, L"CBaseRenderer::GetState");
  return CBaseFilter::GetState(milliseconds, state);
}

ULONG CBaseRenderer::GetMiscFlags() {
  orvaDbgLog(TRACE, 5, L"CRenderer::GetMiscFlags");
  return AM_FILTER_MISC_FLAGS_IS_RENDERER;
}

int CBaseRenderer::GetPinCount() { return static_cast<int>(pins_.size()); }

CBasePin* CBaseRenderer::GetPin(int n) { return PinAt(n); }

CInputPin* CBaseRenderer::PinAt(int pinIndex) {
  if (pinIndex < 0 || pinIndex >= static_cast<int>(pins_.size())) return nullptr;
  return pins_[pinIndex];
}

void CBaseRenderer::SetFlushEvents() {
  for (CInputPin* pin : pins_) pin->FlushEvent().Set();
}

void CBaseRenderer::ResetFlushEvents() {
  for (CInputPin* pin : pins_) pin->FlushEvent().Reset();
}

HRESULT CBaseRenderer::Pause() {
  orvaDbgLog(TRACE, 3, L"CBaseRenderer::Pause enter");
  // Done before taking the lock, so streaming threads waiting on these events are let go even if
  // this call has to wait for the lock.
  if (IsSinkOpen()) SetFlushEvents();
  CAutoLock lock(&filter_lock_);
  if (m_State == State_Stopped) {
    // Counted anew at each start, because PinStreamEnded counts it down to find the last pin to
    // end.
    streaming_pins_ = GetConnectedPinCount();
    const HRESULT hr = PrepareRendering();
    // A plain E_FAIL says nothing to the application, so it is reported as an invalid file format.
    // Other codes pass unchanged. The filter stays stopped, since the base class's Pause is not
    // reached.
    if (FAILED(hr)) return RenderingRefused(hr == E_FAIL ? VFW_E_INVALID_FILE_FORMAT : hr);
    first_run_pending_ = true;
  }
  const HRESULT hr = CBaseFilter::Pause();
  orvaDbgLog(TRACE, 3, L"CBaseRenderer::Pause locked %x", hr);
  return hr;
}

// Gives the UTC time in milliseconds at which the stream starts. tStart lies on the graph clock,
// so only its distance from now is used: a start 3000000 units ahead adds 300 ms. Without a clock,
// with a zero tStart, or with a start already past, the result is simply now.
LONGLONG CBaseRenderer::StartTimeOfRun(REFERENCE_TIME tStart) {
  REFERENCE_TIME diff = 0;
  REFERENCE_TIME now = 0;
  if (m_pClock && tStart != 0 && SUCCEEDED(m_pClock->GetTime(&now)) && now != 0) diff = tStart - now;
  if (diff < 0) diff = 0;
  // Adding half a millisecond before dividing rounds to the nearest one: 12345678 units become
  // 1235 ms.
  const LONGLONG startTime = (UtcNowReferenceTime() + diff + 5000) / 10000;
  orvaDbgLog(CUSTOM2, 1, L"SetUTCRefTimeNull: %I64d  Diff: %I64d", startTime, diff);
  return startTime;
}

HRESULT CBaseRenderer::Run(REFERENCE_TIME tStart) {
  orvaDbgLog(TRACE, 3, L"CBaseRenderer::Run");
  CAutoLock lock(&filter_lock_);
  if (m_State == State_Stopped) {
    // Pause takes filter_lock_ a second time on this thread, so the lock must be recursive.
    const HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  // A pause released the streaming threads with the flush events; running
  // again takes their samples again.
  ResetFlushEvents();
  // Set by a Pause from stopped, so resuming after a later pause neither moves the start time nor
  // starts rendering again.
  if (first_run_pending_) {
    first_run_pending_ = false;
    start_time_ = StartTimeOfRun(tStart);
    const HRESULT hr = StartRendering();
    if (FAILED(hr)) return RenderingRefused(hr == E_FAIL ? VFW_E_INVALID_FILE_FORMAT : hr);
  }
  return CBaseFilter::Run(tStart);
}

// Attaches the sink's own account of the failure, if it has one, to the error code. CAdvRenderer
// closes its sinks before this is asked, so the text has to outlive Close.
HRESULT CBaseRenderer::RenderingRefused(HRESULT hr) {
  const std::string reason = data_sink_ ? data_sink_->OpenFailure() : std::string();
  if (reason.empty()) return hr;
  return com::ReportError(L"writer", winbase::ToWide(reason).c_str(), IID_IBaseFilter, hr);
}

HRESULT CBaseRenderer::Stop() {
  CAutoLock lock(&filter_lock_);
  if (m_State == State_Paused) orvaDbgLog(TRACE, 3, L"CBaseRenderer::Stop PAUSE");
  orvaDbgLog(TRACE, 3, L"CBaseRenderer::Stop start, state = %d", static_cast<int>(m_State.load()));
  const HRESULT hr = CBaseFilter::Stop();
  // The call is virtual, so a derived writer closes all its sinks here. With false no EC_COMPLETE
  // is raised, and when the last end of stream has already closed the sink nothing is left to do.
  StopRendering(false);
  start_time_ = kNoTime;
  first_run_pending_ = false;
  rendering_failed_ = false;
  abort_raised_ = false;
  orvaDbgLog(TRACE, 3, L"CBaseRenderer::Stop exit %x", hr);
  return hr;
}

bool CBaseRenderer::StopRendering(bool sendEndOfStream) {
  orvaDbgLog(TRACE, 3, L"CBaseRenderer::StopRendering");
  if (IsSinkOpen()) {
    data_sink_->Flush(sendEndOfStream, true);
    // Asked between Flush and Close: late enough to see a failure while the last data was written,
    // and before Close because SinkFailed answers false for a sink that is not initialised.
    const bool failed = SinkFailed(data_sink_.get());
    data_sink_->Close();
    if (sendEndOfStream) NotifyStreamEnd(failed);
  }
  return true;
}

bool CBaseRenderer::SinkFailed(CPureSink* sink) { return sink && sink->IsInited() && sink->GetNetworkStatus() == 1; }

void CBaseRenderer::NotifyStreamEnd(bool sinkFailed) {
  if (!sinkFailed) {
    NotifyEvent(EC_COMPLETE, S_OK, 0);
  } else if (!abort_raised_.exchange(true)) {
    orvaDbgLog(TRACE, 1, L"CBaseRenderer: the sink failed while it wrote the end of the stream: EC_ERRORABORT");
    NotifyEvent(EC_ERRORABORT, E_FAIL, 2);
  }
}

// The packet views the sample's bytes instead of copying them: every sink's
// PutData copies what it keeps into its parser before it returns, and the
// sample stays alive until Receive returns.
void CBaseRenderer::ConvertDataFromMediaSample(IMediaSample* sample, int pinIndex, MediaPacket* packet) {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  const HRESULT timed = sample->GetTime(&start, &stop);
  // A sample with a start but no stop time still counts as timed. Any other answer leaves the
  // packet at kNoTime.
  const LONGLONG time = (timed == S_OK || timed == VFW_S_NO_STOP_TIME) ? ReferenceTimeToMs(start) : kNoTime;
  BYTE* data = nullptr;
  const LONG length = SUCCEEDED(sample->GetPointer(&data)) && data ? sample->GetActualDataLength() : 0;
  *packet = MediaPacket{};
  // Both times start out equal; TakeDecodeTime below may then replace dts.
  packet->dts = packet->pts = time;
  packet->position_time = kNoTime;
  packet->data = data;
  packet->size = packet->capacity = std::max<LONG>(length, 0);
  packet->frame_type = sample->IsSyncPoint() == S_OK ? kFrameSync : kFrameUnknown;
  packet->preroll = sample->IsPreroll() == S_OK ? 1 : 0;
  TakeDecodeTime(sample, packet);
  orvaDbgLog(TRACE, 9, L"CBaseRenderer::ConvertDataFromMediaSample: \t%d \t%I64d \t%I64d \t%I64d \t%I64d", pinIndex,
             start, stop, packet->dts, packet->pts);
}

// Shifts both times by the same amount, so their distance stays: with a delay of 250, dts 1000 and
// pts 1040 become 1250 and 1290. The delay is read once because SetAudioDelay may change it
// meanwhile.
void CBaseRenderer::AddAudioDelay(MediaPacket* packet) {
  if (packet->dts == kNoTime) return;
  const auto delay = static_cast<LONGLONG>(audio_delay_.load());
  packet->dts += delay;
  if (packet->pts != kNoTime) packet->pts += delay;
}

// Returns false only when the open sink reports status 1. The events go out the first time, while
// later calls still log and return false.
bool CBaseRenderer::CheckNetworkStatus(const wchar_t* logText) {
  if (!IsSinkOpen()) return true;
  const int status = data_sink_->GetNetworkStatus();
  if (status != 1) return true;
  orvaDbgLog(TRACE, 1, logText, status);
  if (!abort_raised_.exchange(true)) {
    NotifyEvent(EC_ERRORABORT, E_FAIL, 2);
    // Its end of stream will not come (upstream stops delivering to a pin that
    // refuses data): the writer has finished as far as the graph's count goes.
    NotifyEvent(EC_COMPLETE, S_OK, 0);
  }
  return false;
}

bool CBaseRenderer::PacketToReceive(IMediaSample* sample, int pinIndex, MediaPacket* packet, HRESULT* result) {
  *result = !sample ? E_POINTER : rendering_failed_ ? S_FALSE : S_OK;
  // With no sink open, a sample is dropped with S_OK, so upstream goes on. After a failed start
  // the answer is S_FALSE.
  if (!sample || rendering_failed_ || !IsSinkOpen()) return false;
  ConvertDataFromMediaSample(sample, pinIndex, packet);
  return true;
}

HRESULT CBaseRenderer::Receive(IMediaSample* sample, int pinIndex) {
  HRESULT result = S_OK;
  MediaPacket packet;
  if (!PacketToReceive(sample, pinIndex, &packet, &result)) return result;
  CInputPin* pin = PinAt(pinIndex);
  if (pin && pin->IsAudio()) AddAudioDelay(&packet);
  if (packet.dts != kNoTime) {
    orvaDbgLog(TRACE, 4, L"CBaseRenderer::Receive:  pin %d  time %lf  size %d", pinIndex, packet.dts / 1000.0,
               packet.size);
  } else {
    orvaDbgLog(TRACE, 4, L"CBaseRenderer::Receive:  pin %d  time NONE  size %d", pinIndex, packet.size);
  }
  data_sink_->PutData(&packet, GetTrackIndex(pinIndex), false);
  OnReceived();
  return ReceivedAnswer(L"CBaseRenderer::Receive: EC_ERRORABORT: data_sink->GetNetworkStatus() %d");
}

int CBaseRenderer::GetQueuedCount(int pinIndex) {
  return IsSinkOpen() ? data_sink_->GetQueuedCount(GetTrackIndex(pinIndex)) : 0;
}

// The pin that brings the count to 0 ends the rendering: with two connected pins the first call
// leaves 1 and the second flushes and closes the sink. Each connected pin must therefore end just
// once per run.
void CBaseRenderer::PinStreamEnded() {
  if (--streaming_pins_ == 0) StopRendering(true);
}

HRESULT CBaseRenderer::EndOfStream(int pinIndex) {
  if (IsSinkOpen()) data_sink_->SetEndOfStream(GetTrackIndex(pinIndex));
  PinStreamEnded();
  return S_OK;
}

void CBaseRenderer::SetTrackActive(int pinIndex, bool active) {
  if (IsSinkOpen()) data_sink_->SetTrackActive(GetTrackIndex(pinIndex), active);
}

void CBaseRenderer::FlushSink() {
  if (IsSinkOpen()) data_sink_->Flush(false, true);
}

void CBaseRenderer::WaitForTrack(int pinIndex, CEventHandle* event) {
  // In live mode the sink is not asked to hold a track back.
  if (!IsSinkOpen() || live_mode_) return;
  data_sink_->WaitForTrack(GetTrackIndex(pinIndex), event);
}

// Tracks are numbered over the connected pins alone. With pins 0 and 2 connected and pin 1 free,
// pin 2 is track 1. A pin that is free or out of range gives -1.
int CBaseRenderer::GetTrackIndex(int pinIndex) {
  CInputPin* pin = PinAt(pinIndex);
  if (!pin || !pin->IsConnected()) return -1;
  int track = 0;
  for (int i = 0; i < pinIndex; ++i) {
    if (pins_[i]->IsConnected()) ++track;
  }
  return track;
}

bool CBaseRenderer::HasVideoInput() { return GetFirstVideoPin() != nullptr; }

bool CBaseRenderer::HasAudioInput() { return GetFirstAudioPin() != nullptr; }

CInputPin* CBaseRenderer::GetFirstVideoPin() {
  for (CInputPin* pin : pins_) {
    if (pin->IsVideo()) return pin;
  }
  return nullptr;
}

CInputPin* CBaseRenderer::GetFirstAudioPin() {
  for (CInputPin* pin : pins_) {
    if (pin->IsAudio()) return pin;
  }
  return nullptr;
}

int CBaseRenderer::GetConnectedPinCount() {
  int count = 0;
  for (CInputPin* pin : pins_) {
    if (pin->IsConnected()) ++count;
  }
  return count;
}

// False means there is no track to add, for a free pin or a bad index; callers skip such pins, and
// *format is left untouched.
bool CBaseRenderer::GetPinTrackFormat(TrackFormat* format, int pinIndex) {
  CInputPin* pin = PinAt(pinIndex);
  if (!format || !pin || !pin->IsConnected()) return false;
  TrackFormatFromMediaType(format, &pin->ConnectionType());
  return true;
}

}  // namespace BS
