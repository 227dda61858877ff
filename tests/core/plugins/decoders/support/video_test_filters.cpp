/*
 * Drives video filters in a real graph and records what comes out. FrameSource pushes prepared
 * frames from its worker thread, and the filter under test passes its results to SampleSink, whose
 * pin copies each sample into a list. The streaming thread and the test thread meet in the sink
 * through one mutex and one condition variable, which also serve to refuse samples, stall the
 * stream and wait for its end. VideoGraph connects the filters, runs them and collects events
 * until completion, an error or a time limit. The free functions find pins and load filters from
 * modules.
 */
#include "video_test_filters.h"

#include <chrono>
#include <cstring>

#include "../../../../support/wait_until.h"
#include "com/classfactory.h"
#include "com/cocreate.h"
#include "dshow/filters/platform_filters.h"
#include "strmbase/evcode.h"
#include "winbase/module.h"
#include "winbase/thread.h"

namespace videotest {

// A subtype that is not listed also gets 12, so a new packed format has to be added here before
// VideoType can compute its size.
WORD BitCountOf(const GUID& subtype) {
  if (subtype == MEDIASUBTYPE_RGB32 || subtype == MEDIASUBTYPE_ARGB32) return 32;
  if (subtype == MEDIASUBTYPE_RGB24) return 24;
  if (subtype == MEDIASUBTYPE_YUY2 || subtype == MEDIASUBTYPE_UYVY || subtype == MEDIASUBTYPE_HDYC ||
      subtype == MEDIASUBTYPE_RGB565 || subtype == MEDIASUBTYPE_RGB555) {
    return 16;
  }
  return 12;
}

CMediaType VideoType(const GUID& subtype, int width, int height, bool videoInfo2, REFERENCE_TIME avgTimePerFrame,
                     DWORD interlaceFlags) {
  BITMAPINFOHEADER bitmap{};
  bitmap.biSize = sizeof bitmap;
  bitmap.biWidth = width;
  bitmap.biHeight = height;
  bitmap.biPlanes = 1;
  bitmap.biBitCount = BitCountOf(subtype);
  // The other subtypes carry their FOURCC in the first field of the GUID, and that is what
  // biCompression expects for them.
  bitmap.biCompression = (subtype == MEDIASUBTYPE_RGB32 || subtype == MEDIASUBTYPE_RGB24 ||
                          subtype == MEDIASUBTYPE_RGB565 || subtype == MEDIASUBTYPE_ARGB32)
                             ? BI_RGB
                             : subtype.Data1;
  // RGB lines are padded to 4 bytes, as in a DIB.
  const LONG stride =
      bitmap.biCompression == BI_RGB ? (width * bitmap.biBitCount + 31) / 32 * 4 : width * bitmap.biBitCount / 8;
  // A negative height marks a top-down picture and stays in biHeight, but the size needs its
  // magnitude. As an example of the padding, an RGB24 line of 5 pixels has 15 bytes and takes 16.
  bitmap.biSizeImage = static_cast<DWORD>(stride * std::abs(height));
  // The 4:2:0 formats add two quarter-size chroma planes to the luma, so 16x8 takes 16 * 8 * 3 / 2
  // = 192 bytes. Multiplying before dividing keeps the halves.
  if (bitmap.biBitCount == 12) bitmap.biSizeImage = static_cast<DWORD>(width * std::abs(height) * 3 / 2);
  CMediaType type;
  type.InitMediaType();
  type.SetType(&MEDIATYPE_Video);
  type.SetSubtype(&subtype);
  type.SetSampleSize(bitmap.biSizeImage);
  if (videoInfo2) {
    VIDEOINFOHEADER2 info{};
    info.AvgTimePerFrame = avgTimePerFrame;
    info.dwInterlaceFlags = interlaceFlags;
    info.dwPictAspectRatioX = 4;
    info.dwPictAspectRatioY = 3;
    info.bmiHeader = bitmap;
    type.SetFormatType(&FORMAT_VideoInfo2);
    type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
  } else {
    VIDEOINFOHEADER info{};
    info.AvgTimePerFrame = avgTimePerFrame;
    info.bmiHeader = bitmap;
    type.SetFormatType(&FORMAT_VideoInfo);
    type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
  }
  return type;
}

// The output pin of FrameSource. The frame list is constant after construction, so the worker
// thread reads it without a lock, and next_ is used only in the calls made on that thread.
class FrameSource::Stream : public CSourceStream {
 public:
  Stream(HRESULT* hr, CSource* filter, const CMediaType& type, std::vector<Frame> frames,
         std::function<void(size_t)> beforeFrame)
      : CSourceStream(L"Frame source stream", hr, filter, L"Out"),
        type_(type),
        frames_(std::move(frames)),
        beforeFrame_(std::move(beforeFrame)) {}

 protected:
  HRESULT GetMediaType(CMediaType* type) override {
    *type = type_;
    return S_OK;
  }
  // The buffer holds the larger of the type's sample size and the longest frame, so that the copy
  // in FillBuffer fits even for frames longer than the type says. The minimum of 1 avoids asking
  // for buffers of size zero.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    LONG largest = static_cast<LONG>(type_.GetSampleSize());
    for (const Frame& frame : frames_) largest = std::max(largest, static_cast<LONG>(frame.bytes.size()));
    request->cBuffers = 2;
    request->cbBuffer = std::max<LONG>(largest, 1);
    request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    return allocator->SetProperties(request, &actual);
  }
  HRESULT OnThreadStartPlay() override {
    // Each start of the worker begins again at the first frame, so a graph that was stopped can be
    // run a second time.
    next_ = 0;
    return S_OK;
  }
  HRESULT FillBuffer(IMediaSample* sample) override {
    // S_FALSE makes the base class leave its loop and send end of stream.
    if (next_ >= frames_.size()) return S_FALSE;
    // A command that arrives during the wait also ends the loop, so that the worker can go and
    // take it.
    if (!static_cast<FrameSource*>(m_pFilter)->WaitUntilDue(frames_[next_].start, this)) return S_FALSE;
    // The callback runs after the wait and before the index moves on, so it sees the number of the
    // frame about to go out. However long it takes, the delivery is delayed by that much.
    if (beforeFrame_) beforeFrame_(next_);
    const Frame& frame = frames_[next_++];
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    if (!frame.bytes.empty()) std::memcpy(data, frame.bytes.data(), frame.bytes.size());
    sample->SetActualDataLength(static_cast<LONG>(frame.bytes.size()));
    REFERENCE_TIME start = frame.start;
    REFERENCE_TIME stop = frame.stop;
    sample->SetTime(frame.timed ? &start : nullptr, frame.timed ? &stop : nullptr);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(frame.discontinuity);
    if (frame.streamId != AM_STREAM_MEDIA) {
      CComPtr<IMediaSample2> properties;
      sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&properties));
      AM_SAMPLE2_PROPERTIES props{};
      // The whole structure is read first and then written back with one field changed, so the
      // times and flags set above are kept.
      if (properties && SUCCEEDED(properties->GetProperties(sizeof props, reinterpret_cast<BYTE*>(&props)))) {
        props.dwStreamId = frame.streamId;
        properties->SetProperties(sizeof props, reinterpret_cast<const BYTE*>(&props));
      }
    }
    return S_OK;
  }

 private:
  const CMediaType type_;
  const std::vector<Frame> frames_;
  const std::function<void(size_t)> beforeFrame_;
  size_t next_ = 0;

  friend class FrameSource;
  // CheckRequest only looks at a waiting command and does not take or answer it, so the worker's
  // own loop still finds it.
  bool Pending() {
    Command command;
    return CheckRequest(&command);
  }
};

// Polls every 2 ms until the stream time, which is the clock minus m_tStart, reaches the frame's
// start; a start of 400000 is due 40 ms after the run began. While the graph is only paused no
// frame becomes due. The command is checked first in each round, so a stop does not have to wait
// for a frame that lies far ahead.
bool FrameSource::WaitUntilDue(REFERENCE_TIME start, CSourceStream* stream) {
  if (!live_) return true;
  for (;;) {
    if (static_cast<Stream*>(stream)->Pending()) return false;
    REFERENCE_TIME now = 0;
    if (m_State == State_Running && m_pClock && SUCCEEDED(m_pClock->GetTime(&now)) && now - m_tStart >= start) {
      return true;
    }
    Sleep(2);
  }
}

FrameSource::FrameSource(const CMediaType& type, std::vector<Frame> frames, std::function<void(size_t)> beforeFrame)
    : CSource(L"Frame source", nullptr, CLSID_FrameSource) {
  HRESULT hr = S_OK;
  new Stream(&hr, this, type, std::move(frames), std::move(beforeFrame));  // the filter owns its streams
}

class SampleSink::Pin : public CBaseInputPin {
 public:
  Pin(SampleSink* sink, std::function<bool(const CMediaType&)> accepts, HRESULT* hr)
      : CBaseInputPin(L"Sample sink pin", sink, &sink->filterLock_, hr, L"In"),
        sink_(sink),
        accepts_(std::move(accepts)) {}

  HRESULT CheckMediaType(const CMediaType* type) override {
    if (accepts_) return accepts_(*type) ? S_OK : S_FALSE;
    return type->majortype == MEDIATYPE_Video ? S_OK : S_FALSE;
  }
  // The base class refuses a second connection, so a type offered while connected is handled here.
  // It becomes the connection's type without a question to accepts_.
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override {
    CAutoLock lock(m_pLock);
    if (!IsConnected()) return CBaseInputPin::ReceiveConnection(connector, type);
    if (!takeNewTypes_) return VFW_E_TYPE_NOT_ACCEPTED;
    m_mt = *type;
    return S_OK;
  }
  // The order matters. The base class checks first whether the pin can take samples at all, and
  // its answer is passed on when it is not S_OK. A new type is then stored, even if the sample
  // itself is refused next. Only samples that get past the refusal are recorded, and the hold
  // comes last so that the held sample is already in the list.
  HRESULT Receive(IMediaSample* sample) override {
    const HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    if (m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
      // A type a sample brings is the connection's from then on.
      CAutoLock lock(m_pLock);
      m_mt = *m_SampleProps.pMediaType;
    }
    const HRESULT refusal = sink_->Refusal();
    if (refusal != S_OK) return refusal;
    Received received;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    received.bytes.assign(data, data + sample->GetActualDataLength());
    const HRESULT times = sample->GetTime(&received.start, &received.stop);
    received.timed = SUCCEEDED(times);
    // GetTime has a success code other than S_OK for a sample with a start but no stop. Such a
    // sample counts as timed but not as stopped.
    received.stopped = times == S_OK;
    received.sync = sample->IsSyncPoint() == S_OK;
    received.discontinuity = sample->IsDiscontinuity() == S_OK;
    sink_->Record(std::move(received));
    sink_->HoldIfAsked();
    return S_OK;
  }
  HRESULT EndOfStream() override {
    sink_->End();
    return S_OK;
  }
  bool takeNewTypes_ = true;

 private:
  SampleSink* sink_;
  std::function<bool(const CMediaType&)> accepts_;
};

SampleSink::SampleSink(std::function<bool(const CMediaType&)> accepts, REFCLSID clsid)
    : CBaseFilter(L"Sample sink", nullptr, &filterLock_, clsid) {
  HRESULT hr = S_OK;
  pin_ = new Pin(this, std::move(accepts), &hr);
}

SampleSink::~SampleSink() { delete pin_; }

CBasePin* SampleSink::GetPin(int n) { return n == 0 ? pin_ : nullptr; }
IPin* SampleSink::Input() { return pin_; }

void SampleSink::TakeNewTypes(bool take) { pin_->takeNewTypes_ = take; }

// Both values change under one lock, so the streaming thread cannot combine the new count with the
// old error.
void SampleSink::RefuseFrom(size_t count, HRESULT error) {
  std::lock_guard lock(mutex_);
  refuseFrom_ = count;
  refusal_ = error;
}

HRESULT SampleSink::Refusal() {
  std::lock_guard lock(mutex_);
  // The number of recorded samples is the index of the next one: with a count of 3, samples 0 to 2
  // are recorded and the fourth is refused. Refused samples do not raise the number, so the
  // refusal goes on for all that follow.
  return samples_.size() >= refuseFrom_ ? refusal_ : S_OK;
}

void SampleSink::HoldSample(size_t count) {
  std::lock_guard lock(mutex_);
  hold_ = count;
}

void SampleSink::HoldIfAsked() {
  std::unique_lock lock(mutex_);
  // The sample is already in the list, so index 2 is held when the size is 3. With SIZE_MAX the
  // sum wraps to 0, which cannot match a list that has just grown, so nothing is held by default.
  if (samples_.size() != hold_ + 1) return;
  holding_ = true;
  changed_.notify_all();
  // Waiting gives up the mutex, so the test can still read the samples and call LetGo. Only hold_
  // at SIZE_MAX ends the wait; a spurious wake-up does not.
  changed_.wait(lock, [this] { return hold_ == SIZE_MAX; });
  holding_ = false;
}

bool SampleSink::WaitUntilHolding() {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, orvatest::kEventually, [this] { return holding_; });
}

void SampleSink::LetGo() {
  {
    std::lock_guard lock(mutex_);
    hold_ = SIZE_MAX;
  }
  changed_.notify_all();
}

// Returns a copy made under the lock, so a test may look at the samples while the graph is still
// delivering.
std::vector<Received> SampleSink::Samples() {
  std::lock_guard lock(mutex_);
  return samples_;
}

CMediaType SampleSink::ConnectionType() {
  AM_MEDIA_TYPE type{};
  pin_->ConnectionMediaType(&type);
  // The type filled in by the pin owns an allocated format block. It is copied into a CMediaType,
  // which frees its own, and the first one is then freed by hand.
  CMediaType copy(type);
  FreeMediaType(type);
  return copy;
}

void SampleSink::Record(Received sample) {
  std::lock_guard lock(mutex_);
  samples_.push_back(std::move(sample));
}

// The flag is set before the event is raised, so whoever reacts to EC_COMPLETE finds the stream
// already marked as ended.
void SampleSink::End() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
  NotifyEvent(EC_COMPLETE, S_OK, 0);
}

bool SampleSink::WaitForEndOfStream() {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return ended_; });
}

VideoGraph::VideoGraph() {
  // Only a successful start of COM may be balanced by CoUninitialize. If the thread already has
  // another apartment model the call fails, and the destructor must leave COM alone.
  initialised_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                   reinterpret_cast<void**>(&graph_));
}

VideoGraph::~VideoGraph() {
  // The graph is released by hand because the member's own destructor would run only after
  // CoUninitialize.
  graph_.Release();
  if (initialised_) CoUninitialize();
}

HRESULT VideoGraph::Add(IBaseFilter* filter, const wchar_t* name) { return graph_->AddFilter(filter, name); }

HRESULT VideoGraph::Connect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) {
  return type ? graph_->ConnectDirect(output, input, type) : graph_->Connect(output, input);
}

HRESULT VideoGraph::RunToEnd(int limitMs, const EventHandler& onEvent) {
  CComPtr<IMediaControl> control;
  CComPtr<IMediaEvent> events;
  graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  graph_->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
  HRESULT result = control->Run();
  if (FAILED(result)) {
    // Some filters may already have started when Run fails, so the graph is stopped here too.
    control->Stop();
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  // This stays the result if the time runs out before one of the two final events arrives.
  result = E_ABORT;
  LONG code = 0;
  LONG_PTR p1 = 0;
  LONG_PTR p2 = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    // The 50 ms bound brings the loop back to the deadline check even when no events come.
    if (events->GetEvent(&code, &p1, &p2, 50) != S_OK) continue;
    if (onEvent) onEvent(code, p1, p2);
    // The parameters can own strings or references, so they are freed only after the handler has
    // seen them.
    events->FreeEventParams(code, p1, p2);
    if (code == EC_COMPLETE) {
      result = S_OK;
      break;
    }
    if (code == EC_ERRORABORT) {
      // The first parameter of EC_ERRORABORT carries the HRESULT of the failure.
      result = static_cast<HRESULT>(p1);
      break;
    }
  }
  control->Stop();
  // What stopping raised (a filter's last report) comes too.
  while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
    if (onEvent) onEvent(code, p1, p2);
    events->FreeEventParams(code, p1, p2);
  }
  return result;
}

CComPtr<IPin> FreePin(IBaseFilter* filter, PIN_DIRECTION direction) {
  CComPtr<IEnumPins> pins;
  filter->EnumPins(&pins);
  IPin* pin = nullptr;
  while (pins && pins->Next(1, &pin, nullptr) == S_OK) {
    CComPtr<IPin> held;
    // Next hands over a reference of its own. Attach takes it without adding another, so the pins
    // passed over are released at the end of each round.
    held.Attach(pin);
    PIN_DIRECTION found = PINDIR_INPUT;
    CComPtr<IPin> other;
    held->QueryDirection(&found);
    if (found == direction && held->ConnectedTo(&other) != S_OK) return held;
  }
  return nullptr;
}

// The module is left loaded, because the code of the returned filter lives in it.
CComPtr<IBaseFilter> FilterFromModule(const wchar_t* moduleFile, REFCLSID clsid) {
  using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
  HMODULE module = LoadLibraryW(moduleFile);
  if (!module) return nullptr;
  auto getClassObject = reinterpret_cast<GetClassObject>(GetProcAddress(module, "DllGetClassObject"));
  CComPtr<IClassFactory> factory;
  CComPtr<IBaseFilter> filter;
  if (getClassObject && SUCCEEDED(getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
    factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  }
  return filter;
}

HRESULT RegisterModule(const wchar_t* moduleFile) {
  using EntryPoint = HRESULT (*)();
  HMODULE module = LoadLibraryW(moduleFile);
  auto doRegister = module ? reinterpret_cast<EntryPoint>(GetProcAddress(module, "DllRegisterServer")) : nullptr;
  return doRegister ? doRegister() : E_FAIL;
}

CLSID UpstreamFilterClass(IPin* input) {
  CLSID clsid = GUID_NULL;
  CComPtr<IPin> upstream;
  PIN_INFO info{};
  if (input->ConnectedTo(&upstream) == S_OK && upstream->QueryPinInfo(&info) == S_OK && info.pFilter) {
    info.pFilter->GetClassID(&clsid);
    // QueryPinInfo adds a reference to the filter it reports, and the caller has to give it back.
    info.pFilter->Release();
  }
  return clsid;
}

CComPtr<IBaseFilter> DemuxSourceOn(const std::filesystem::path& file) {
  CComPtr<IBaseFilter> demux;
  if (FAILED(CoCreateInstance(CLSID_DemuxSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&demux)))) {
    return nullptr;
  }
  CComPtr<IFileSourceFilter> source;
  demux->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source));
  // On failure the smart pointers release the filter, so a caller gets either a source with its
  // file loaded or null.
  if (!source || FAILED(source->Load(file.wstring().c_str(), nullptr))) return nullptr;
  return demux;
}

}  // namespace videotest
