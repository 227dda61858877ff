/*
 * Provides the filters that the tests build graphs from. Numbers travel as samples: the source's
 * stream writes them, the transform copies them and the renderer's pin reads them back and records
 * them. Source, transform and renderer also write their state calls to an optional ActionLog, so a
 * test can check the order in which the graph made them. In the renderer, mutex_ guards the record
 * and the test's settings, and changed_ wakes the threads that wait on them.
 */
#include "test_filters.h"

#include <chrono>
#include <cstring>

#include "strmbase/evcode.h"
#include "winbase/thread.h"

namespace dshowtest {
namespace {

// Bounds the waits of the renderer, so that a sample that never comes fails a test instead of
// hanging it.
constexpr auto kWaitLimit = std::chrono::seconds(10);

// Raises the request to the least the filters need and leaves larger wishes alone: a request of
// all zeros becomes 4 buffers of 4 bytes with alignment 1. The 4 bytes are a precondition of
// FillBuffer and Transform, which copy a LONG without checking the buffer's size.
HRESULT SizeBuffers(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  request->cBuffers = std::max<LONG>(request->cBuffers, 4);
  request->cbBuffer = std::max<LONG>(request->cbBuffer, sizeof(LONG));
  request->cbAlign = std::max<LONG>(request->cbAlign, 1);
  ALLOCATOR_PROPERTIES actual{};
  return allocator->SetProperties(request, &actual);
}

// A null log is allowed and records nothing. NamesFor depends on the single space between name and
// action.
void Log(ActionLog* log, const std::wstring& name, const wchar_t* action) {
  if (log) log->Add(name + L" " + action);
}

// The source's only pin. CSourceStream's worker thread calls FillBuffer for each sample and
// delivers it downstream.
class NumberedStream : public CSourceStream {
 public:
  NumberedStream(HRESULT* hr, CSource* filter, LONG count, const GUID& subtype)
      : CSourceStream(L"Numbered stream", hr, filter, L"Out"), count_(count), subtype_(subtype) {}

 protected:
  HRESULT GetMediaType(CMediaType* type) override {
    *type = TestType(subtype_);
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    return SizeBuffers(allocator, request);
  }
  HRESULT FillBuffer(IMediaSample* sample) override {
    // S_FALSE makes the base class end the stream. A count of 3 sends 0, 1 and 2, a count of 0
    // ends at once, and a negative count never ends. next_ is not reset between runs, so a
    // restarted source goes on where it stopped.
    if (count_ >= 0 && next_ >= count_) return S_FALSE;
    // An endless stream rests between samples so that it does not keep a processor busy.
    if (count_ < 0) Sleep(1);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG number = next_++;
    std::memcpy(data, &number, sizeof number);
    sample->SetActualDataLength(sizeof number);
    // Each sample lasts 1 ms: number 3 runs from 30,000 to 40,000. The LL suffix keeps the product
    // in 64 bits.
    REFERENCE_TIME start = number * 10'000LL;
    REFERENCE_TIME stop = start + 10'000;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    return S_OK;
  }

 private:
  const LONG count_;
  const GUID subtype_;
  LONG next_ = 0;  // only the worker touches it
};

}  // namespace

CMediaType TestType(const GUID& subtype) {
  CMediaType type(&MEDIATYPE_Video);
  type.SetSubtype(&subtype);
  type.SetFormatType(&FORMAT_None);
  type.SetSampleSize(sizeof(LONG));
  return type;
}

// The lock is needed because the filters sharing a log may be called on different threads.
void ActionLog::Add(const std::wstring& entry) {
  std::lock_guard lock(lock_);
  entries_.push_back(entry);
}

// Returns a copy, so the caller can walk through it without the lock while filters go on logging.
std::vector<std::wstring> ActionLog::Entries() {
  std::lock_guard lock(lock_);
  return entries_;
}

// Finds the filters that logged an action, in the order they logged it. For "Run", the entry
// "Source Run" ends with " Run" and yields "Source". The space in the suffix keeps an action from
// matching the tail of a longer word.
std::vector<std::wstring> ActionLog::NamesFor(const std::wstring& action) {
  std::vector<std::wstring> names;
  const std::wstring suffix = L" " + action;
  for (const std::wstring& entry : Entries()) {
    if (entry.size() > suffix.size() && entry.ends_with(suffix)) names.push_back(entry.substr(0, entry.size() - suffix.size()));
  }
  return names;
}

NumberedSource::NumberedSource(const wchar_t* name, LONG count, ActionLog* log, const GUID& subtype)
    : CSource(L"Numbered source", nullptr, CLSID_NumberedSource), name_(name), log_(log) {
  HRESULT hr = S_OK;
  new NumberedStream(&hr, this, count, subtype);  // owned by the filter
}

HRESULT NumberedSource::Pause() {
  Log(log_, name_, L"Pause");
  return CSource::Pause();
}

HRESULT NumberedSource::Run(REFERENCE_TIME tStart) {
  Log(log_, name_, L"Run");
  // Returns before the base class runs, so the filter keeps its earlier state. The call is logged
  // all the same, as the log shows what the graph asked for and not what succeeded.
  if (FAILED(failRun_)) return failRun_;
  return CSource::Run(tStart);
}

HRESULT NumberedSource::Stop() {
  Log(log_, name_, L"Stop");
  return CSource::Stop();
}

PassTransform::PassTransform(IUnknown* outer, REFCLSID clsid, ActionLog* log, const GUID& output)
    : CTransformFilter(L"Pass transform", outer, clsid), log_(log), output_(output) {}

HRESULT PassTransform::Pause() {
  Log(log_, L"Transform", L"Pause");
  return CTransformFilter::Pause();
}

HRESULT PassTransform::Run(REFERENCE_TIME tStart) {
  Log(log_, L"Transform", L"Run");
  return CTransformFilter::Run(tStart);
}

HRESULT PassTransform::Stop() {
  Log(log_, L"Transform", L"Stop");
  return CTransformFilter::Stop();
}

HRESULT PassTransform::CheckInputType(const CMediaType* in) {
  return *in->Subtype() == kSubtypeA ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Both sides are checked, so the output can only be the subtype given to the constructor, even if
// it differs from the input's.
HRESULT PassTransform::CheckTransform(const CMediaType* in, const CMediaType* out) {
  return *in->Subtype() == kSubtypeA && *out->Subtype() == output_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT PassTransform::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  return SizeBuffers(allocator, request);
}

// There is just one output type, at position 0. Later positions end the enumeration with a success
// code, while a negative one is an error.
HRESULT PassTransform::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *type = TestType(output_);
  return S_OK;
}

// Only the number and its length are set here. CTransformFilter has already carried the times and
// the sync point over to the output sample.
HRESULT PassTransform::Transform(IMediaSample* in, IMediaSample* out) {
  BYTE* source = nullptr;
  BYTE* target = nullptr;
  in->GetPointer(&source);
  out->GetPointer(&target);
  std::memcpy(target, source, sizeof(LONG));
  out->SetActualDataLength(sizeof(LONG));
  return S_OK;
}

// The renderer's input pin. It points back to the filter without a reference, which works because
// the filter owns the pin and deletes it in its destructor.
class RecordingRenderer::Pin : public CBaseInputPin {
 public:
  Pin(RecordingRenderer* filter, const GUID& accepted, HRESULT* hr)
      : CBaseInputPin(L"Recording pin", filter, &filter->filterLock_, hr, L"In"), renderer_(filter),
        accepted_(accepted) {}

  HRESULT CheckMediaType(const CMediaType* type) override {
    // S_FALSE is a refusal here, since the base classes take nothing but S_OK as acceptance.
    return *type->Type() == MEDIATYPE_Video && *type->Subtype() == accepted_ ? S_OK : S_FALSE;
  }
  HRESULT Receive(IMediaSample* sample) override {
    HRESULT hr = CBaseInputPin::Receive(sample);
    // The base class answers S_FALSE while flushing, which a FAILED test would let through. Such
    // samples must not be recorded.
    if (hr != S_OK) return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    LONG number = 0;
    std::memcpy(&number, data, sizeof number);
    renderer_->OnSample(number);
    return S_OK;
  }
  HRESULT EndOfStream() override {
    renderer_->OnEndOfStream();
    return S_OK;
  }

 private:
  RecordingRenderer* renderer_;
  const GUID accepted_;
};

RecordingRenderer::RecordingRenderer(const wchar_t* name, const GUID& accepted, ActionLog* log)
    : CBaseFilter(L"Recording renderer", nullptr, &filterLock_, CLSID_RecordingRenderer), name_(name), log_(log) {
  HRESULT hr = S_OK;
  pin_ = new Pin(this, accepted, &hr);
}

RecordingRenderer::~RecordingRenderer() { delete pin_; }

HRESULT RecordingRenderer::NonDelegatingQueryInterface(REFIID iid, void** object) {
  bool seekable;
  {
    std::lock_guard lock(mutex_);
    seekable = seekable_;
  }
  // Without MakeSeekable the interface is denied, so the graph treats the renderer as one that
  // cannot seek. The cast selects the IMediaSeeking base, whose address differs from the filter's.
  if (iid == IID_IMediaSeeking && seekable) return GetInterface(static_cast<IMediaSeeking*>(this), object);
  return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

CBasePin* RecordingRenderer::GetPin(int n) { return n == 0 ? pin_ : nullptr; }

IPin* RecordingRenderer::Input() { return pin_; }

// Lets a test make pausing fail, stay incomplete or take long. The settings are read in one go
// under the lock, which is free again during the sleep so that samples can still be recorded.
HRESULT RecordingRenderer::Pause() {
  Log(log_, name_, L"Pause");
  HRESULT hr = S_OK;
  DWORD slowness = 0;
  {
    std::lock_guard lock(mutex_);
    // A failure returns before the base class is called, so the state does not change.
    if (FAILED(failPause_)) return failPause_;
    // S_FALSE says that the pause is not complete yet. The state still becomes paused below, and
    // GetState reports the pause as unfinished until the hold ends.
    if (holdPause_) hr = S_FALSE;
    slowness = slowPause_;
  }
  const HRESULT paused = CBaseFilter::Pause();
  if (slowness) Sleep(slowness);
  REFERENCE_TIME now = 0;
  // Without a clock, the end of the pause is recorded as 0.
  if (m_pClock) m_pClock->GetTime(&now);
  {
    std::lock_guard lock(mutex_);
    pauseEnd_ = now;
  }
  // A real failure of the base class takes precedence over the held S_FALSE.
  return FAILED(paused) ? paused : hr;
}

HRESULT RecordingRenderer::Run(REFERENCE_TIME tStart) {
  Log(log_, name_, L"Run");
  {
    std::lock_guard lock(mutex_);
    lastRunStart_ = tStart;
  }
  return CBaseFilter::Run(tStart);
}

HRESULT RecordingRenderer::Stop() {
  Log(log_, name_, L"Stop");
  return CBaseFilter::Stop();
}

HRESULT RecordingRenderer::GetState(DWORD milliseconds, FILTER_STATE* state) {
  Log(log_, name_, L"GetState");
  if (!state) return E_POINTER;
  *state = m_State;
  if (m_State != State_Paused) return S_OK;
  std::unique_lock lock(mutex_);
  // The wait gives up the mutex, so HoldPause(false) can get in and end it early. With no hold it
  // returns at once, and with a time-out of 0 a held pause is reported as intermediate without
  // waiting.
  const bool released = changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return !holdPause_; });
  return released ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

void RecordingRenderer::OnSample(LONG number) {
  {
    std::lock_guard lock(mutex_);
    received_.push_back(number);
  }
  // Notified after the lock is released, so that the woken thread does not run straight into it.
  changed_.notify_all();
}

void RecordingRenderer::OnEndOfStream() {
  bool report;
  {
    std::lock_guard lock(mutex_);
    ++endOfStream_;
    // The decision is taken under the lock but acted on after it. NotifyEvent leaves the renderer,
    // and a call back into a method that locks mutex_ could then block.
    report = !holdEndOfStream_;
  }
  changed_.notify_all();
  if (report) ReportEndOfStream();
}

void RecordingRenderer::ReportEndOfStream() { NotifyEvent(EC_COMPLETE, S_OK, 0); }

std::vector<LONG> RecordingRenderer::Received() {
  std::lock_guard lock(mutex_);
  return received_;
}

int RecordingRenderer::EndOfStreamCount() {
  std::lock_guard lock(mutex_);
  return endOfStream_;
}

// Waits for at least this many samples and returns true at once if they have already come. False
// means that the time limit ran out.
bool RecordingRenderer::WaitForSamples(std::size_t count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kWaitLimit, [&] { return received_.size() >= count; });
}

bool RecordingRenderer::WaitForEndOfStream(int count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kWaitLimit, [&] { return endOfStream_ >= count; });
}

REFERENCE_TIME RecordingRenderer::LastRunStart() {
  std::lock_guard lock(mutex_);
  return lastRunStart_;
}

void RecordingRenderer::HoldPause(bool hold) {
  {
    std::lock_guard lock(mutex_);
    holdPause_ = hold;
  }
  // Wakes a GetState that is waiting for the hold to end.
  changed_.notify_all();
}

// Pause tests this with FAILED, so passing S_OK lets pausing succeed again.
void RecordingRenderer::FailPause(HRESULT error) {
  std::lock_guard lock(mutex_);
  failPause_ = error;
}

void RecordingRenderer::SlowPause(DWORD milliseconds) {
  std::lock_guard lock(mutex_);
  slowPause_ = milliseconds;
}

REFERENCE_TIME RecordingRenderer::PauseEnd() {
  std::lock_guard lock(mutex_);
  return pauseEnd_;
}

// Ending the hold does not send a report that was held back. That takes a call to
// ReportEndOfStream.
void RecordingRenderer::HoldEndOfStream(bool hold) {
  std::lock_guard lock(mutex_);
  holdEndOfStream_ = hold;
}

// The graph learns of this only through a query for IMediaSeeking made afterwards.
void RecordingRenderer::MakeSeekable(LONGLONG duration) {
  std::lock_guard lock(mutex_);
  seekable_ = true;
  duration_ = duration;
}

LONGLONG RecordingRenderer::LastSeek() {
  std::lock_guard lock(mutex_);
  return lastSeek_;
}

HRESULT RecordingRenderer::GetCapabilities(DWORD* capabilities) {
  *capabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanGetDuration;
  return S_OK;
}
HRESULT RecordingRenderer::CheckCapabilities(DWORD*) { return E_NOTIMPL; }
HRESULT RecordingRenderer::IsFormatSupported(const GUID* format) {
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}
HRESULT RecordingRenderer::QueryPreferredFormat(GUID* format) { return GetTimeFormat(format); }
HRESULT RecordingRenderer::GetTimeFormat(GUID* format) {
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}
HRESULT RecordingRenderer::IsUsingTimeFormat(const GUID* format) { return IsFormatSupported(format); }
// Another format is not set and gives S_FALSE, which is still a success code, so callers have to
// compare with S_OK.
HRESULT RecordingRenderer::SetTimeFormat(const GUID* format) { return IsFormatSupported(format); }
HRESULT RecordingRenderer::GetDuration(LONGLONG* duration) {
  std::lock_guard lock(mutex_);
  *duration = duration_;
  return S_OK;
}
// The stop position is the end of the stream, so it equals the duration.
HRESULT RecordingRenderer::GetStopPosition(LONGLONG* stop) { return GetDuration(stop); }
// Refusing here is what makes the graph count the position itself, which the seeking tests rely
// on.
HRESULT RecordingRenderer::GetCurrentPosition(LONGLONG*) { return E_NOTIMPL; }
HRESULT RecordingRenderer::ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) { return E_NOTIMPL; }
HRESULT RecordingRenderer::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG*, DWORD) {
  std::lock_guard lock(mutex_);
  // The mask strips the modifier flags, so an absolute seek is recognised with or without them.
  // Relative seeks and a null position succeed but leave lastSeek_ unchanged.
  if (current && (currentFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning) {
    lastSeek_ = *current;
  }
  return S_OK;
}
HRESULT RecordingRenderer::GetPositions(LONGLONG*, LONGLONG*) { return E_NOTIMPL; }
HRESULT RecordingRenderer::GetAvailable(LONGLONG*, LONGLONG*) { return E_NOTIMPL; }
HRESULT RecordingRenderer::SetRate(double) { return E_NOTIMPL; }
HRESULT RecordingRenderer::GetRate(double*) { return E_NOTIMPL; }
HRESULT RecordingRenderer::GetPreroll(LONGLONG*) { return E_NOTIMPL; }

EventRaiser::EventRaiser() : CBaseFilter(L"Event raiser", nullptr, &filterLock_, CLSID_EventRaiser) {}

}  // namespace dshowtest
