/*
 * Provides small filters for streaming tests: a source that numbers its samples, a copying
 * transform, an in-place transform and a renderer that records what arrives. Each sample starts
 * with a Payload whose index tells which sample it is and whose marks tell which transforms
 * handled it. The renderer stores payloads and start times on the streaming thread under its mutex
 * and signals a condition variable on which the test thread waits. The functions at the end
 * connect, start, stop and disconnect sets of filters.
 */
#include "test_filters.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace strmbasetest {

namespace {
// Bounds the waits here, so that a stuck streaming thread makes a test fail rather than hang.
constexpr auto kWaitLimit = std::chrono::seconds(10);
}  // namespace

CMediaType VideoType(const GUID& subtype, LONG width, LONG height) {
  CMediaType type(&MEDIATYPE_Video);
  type.SetSubtype(&subtype);
  type.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  // Four bytes per pixel, for example 16 x 8 gives 512. The same number becomes the sample size of
  // the type, from which the source takes its buffer size.
  info.bmiHeader.biSizeImage = static_cast<DWORD>(width * height * 4);
  info.AvgTimePerFrame = 10000;
  type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof(info));
  type.SetSampleSize(info.bmiHeader.biSizeImage);
  return type;
}

TestSourceStream::TestSourceStream(HRESULT* hr, CSource* filter, const CMediaType& type, LONG count)
    : CSourceStream(L"TestSourceStream", hr, filter, L"Output"), type_(type), count_(count) {}

void TestSourceStream::FailAt(LONG index, HRESULT error) {
  failAt_ = index;
  failWith_ = error;
}

bool TestSourceStream::WaitForRefusal() {
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  // Polls, since Deliver sets the flag on the streaming thread without signalling anything. The
  // flag is read once more after the loop, so a refusal at the very end of the limit still counts.
  while (!refused_ && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return refused_;
}

HRESULT TestSourceStream::Deliver(IMediaSample* sample) {
  const HRESULT hr = CSourceStream::Deliver(sample);
  // Compares with S_OK rather than using FAILED, so a downstream S_FALSE, as given during a flush,
  // counts as a refusal too.
  if (hr != S_OK) refused_ = true;
  return hr;
}

HRESULT TestSourceStream::GetMediaType(CMediaType* type) { return type->Set(type_); }

HRESULT TestSourceStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  // Only raises what the request already holds, so larger wishes from the connected pin survive.
  request->cBuffers = std::max<LONG>(request->cBuffers, 3);
  request->cbBuffer = std::max<LONG>(request->cbBuffer, static_cast<LONG>(type_.GetSampleSize()));
  // A type with a very small sample size would leave too little room for the Payload that
  // FillBuffer copies in.
  request->cbBuffer = std::max<LONG>(request->cbBuffer, sizeof(Payload));
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  // SetProperties can succeed and still grant less than was asked for, so the actual buffer size
  // is checked as well.
  return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT TestSourceStream::FillBuffer(IMediaSample* sample) {
  const LONG index = next_;
  // S_FALSE tells the base class that the stream is over, so that it sends the end of stream. This
  // test comes first, so a failure index at or beyond count_ never takes effect.
  if (index >= count_) return S_FALSE;
  if (index == failAt_) return failWith_;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  const Payload payload{index, 0};
  std::memcpy(data, &payload, sizeof(payload));
  sample->SetActualDataLength(sizeof(payload));
  REFERENCE_TIME start = SampleTime(index);
  // Each sample ends where the next one starts, which leaves no gaps in the time line.
  REFERENCE_TIME stop = SampleTime(index + 1);
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(TRUE);
  // Advances only after the sample has been filled. A call that fails at failAt_ leaves the index
  // where it was.
  next_ = index + 1;
  return S_OK;
}

TestSource::TestSource(const CMediaType& type, LONG count) : CSource(L"TestSource", nullptr, CLSID_TestSource) {
  HRESULT hr = S_OK;
  new TestSourceStream(&hr, this, type, count);  // owned by the filter's pin list
}

// Lets the base class judge each call and passes it to the owner only if it is accepted, so the
// renderer's records contain nothing that was refused.
class TestRenderer::Pin : public CBaseInputPin {
 public:
  Pin(TestRenderer* owner, HRESULT* hr)
      : CBaseInputPin(L"TestRenderer::Pin", owner, &owner->filterLock_, hr, L"Input"), owner_(owner) {}

  HRESULT CheckMediaType(const CMediaType* type) override {
    return *type->Type() == MEDIATYPE_Video && *type->Subtype() == owner_->accepted_ ? S_OK : S_FALSE;
  }
  HRESULT Receive(IMediaSample* sample) override {
    const HRESULT hr = CBaseInputPin::Receive(sample);
    // The base class answers with something other than S_OK when the filter is stopped or
    // flushing. Such a sample is handed back unrecorded.
    if (hr != S_OK) return hr;
    return owner_->OnReceive(sample);
  }
  HRESULT EndOfStream() override {
    // Applies the same state checks to the end of stream, so one that arrives at a stopped or
    // flushing pin is not counted.
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    owner_->OnEndOfStream();
    return S_OK;
  }
  HRESULT BeginFlush() override {
    // OnFlush clears the hold and wakes a Receive blocked in OnReceive. It runs before the base
    // class sets the flushing flag, so the wait must be able to end on the cleared hold alone.
    owner_->OnFlush();
    return CBaseInputPin::BeginFlush();
  }

 private:
  TestRenderer* owner_;
};

TestRenderer::TestRenderer(const GUID& acceptedSubtype)
    : CBaseFilter(L"TestRenderer", nullptr, &filterLock_, CLSID_TestRenderer), accepted_(acceptedSubtype) {
  HRESULT hr = S_OK;
  pin_ = new Pin(this, &hr);
}

TestRenderer::~TestRenderer() { delete pin_; }

CBasePin* TestRenderer::GetPin(int n) { return n == 0 ? pin_ : nullptr; }

IPin* TestRenderer::Input() { return pin_; }

std::vector<Payload> TestRenderer::Received() {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<REFERENCE_TIME> TestRenderer::StartTimes() {
  std::lock_guard lock(mutex_);
  return startTimes_;
}

int TestRenderer::EndOfStreamCount() {
  std::lock_guard lock(mutex_);
  return endOfStream_;
}

int TestRenderer::FlushCount() {
  std::lock_guard lock(mutex_);
  return flushes_;
}

void TestRenderer::Clear() {
  std::lock_guard lock(mutex_);
  received_.clear();
  startTimes_.clear();
  endOfStream_ = 0;
  flushes_ = 0;
}

bool TestRenderer::WaitForSamples(size_t count) {
  std::unique_lock lock(mutex_);
  // The end of the stream also ends the wait, as no more samples will come. With count 5 and an
  // end after 3 samples this returns false at once instead of after the full limit, which is why
  // the number is checked again afterwards.
  return changed_.wait_for(lock, kWaitLimit, [&] { return received_.size() >= count || endOfStream_ > 0; }) &&
         received_.size() >= count;
}

bool TestRenderer::WaitForEndOfStream() {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kWaitLimit, [&] { return endOfStream_ > 0; });
}

void TestRenderer::HoldReceive(bool hold) {
  std::lock_guard lock(mutex_);
  hold_ = hold;
  changed_.notify_all();
}

// Records the sample first and waits afterwards, so a test can see through WaitForSamples that a
// sample has arrived while its Receive is still held. The wait gives up the mutex, which lets
// HoldReceive, OnFlush and the reading methods in. If nobody releases the hold, it ends at the
// time limit and still returns S_OK.
HRESULT TestRenderer::OnReceive(IMediaSample* sample) {
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  Payload payload{};
  std::memcpy(&payload, data, sizeof(payload));
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  sample->GetTime(&start, &stop);
  std::unique_lock lock(mutex_);
  received_.push_back(payload);
  startTimes_.push_back(start);
  changed_.notify_all();
  // A held Receive ends when released or when a flush begins.
  changed_.wait_for(lock, kWaitLimit, [&] { return !hold_ || pin_->IsFlushing(); });
  return S_OK;
}

void TestRenderer::OnEndOfStream() {
  std::lock_guard lock(mutex_);
  ++endOfStream_;
  changed_.notify_all();
}

void TestRenderer::OnFlush() {
  std::lock_guard lock(mutex_);
  ++flushes_;
  // The hold stays off after the flush: later samples pass straight through until
  // HoldReceive(true) is called again.
  hold_ = false;
  changed_.notify_all();
}

TestTransform::TestTransform() : CTransformFilter(L"TestTransform", nullptr, CLSID_TestTransform) {}

HRESULT TestTransform::CheckInputType(const CMediaType* in) {
  return *in->Type() == MEDIATYPE_Video && *in->Subtype() == MEDIASUBTYPE_RGB32 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TestTransform::CheckTransform(const CMediaType* in, const CMediaType* out) {
  // Repeats the input check, so a pair is accepted only as RGB32 in and YUY2 out.
  if (CheckInputType(in) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  return *out->Type() == MEDIATYPE_Video && *out->Subtype() == MEDIASUBTYPE_YUY2 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TestTransform::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  request->cBuffers = 2;
  request->cbBuffer = sizeof(Payload);
  ALLOCATOR_PROPERTIES actual{};
  return allocator->SetProperties(request, &actual);
}

// Offers one output type, at position 0: the input's current type with only the subtype replaced.
// It reads that type from the input pin, so the input has to be connected for the result to mean
// anything.
HRESULT TestTransform::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *type = m_pInput->CurrentMediaType();
  type->SetSubtype(&MEDIASUBTYPE_YUY2);
  return S_OK;
}

HRESULT TestTransform::Transform(IMediaSample* in, IMediaSample* out) {
  BYTE* from = nullptr;
  BYTE* to = nullptr;
  in->GetPointer(&from);
  out->GetPointer(&to);
  Payload payload{};
  std::memcpy(&payload, from, sizeof(payload));
  // S_FALSE makes the base class skip delivery of this sample without an error. With dropEvery_ at
  // 3, indexes 0, 3 and 6 are dropped; 0 turns dropping off and also keeps the modulo from
  // dividing by zero.
  if (dropEvery_ > 0 && payload.index % dropEvery_ == 0) return S_FALSE;
  // Adds 100 where TestInPlace adds 1, so the sum shows who handled the sample: 101 means each of
  // them did so once.
  payload.marks += 100;
  std::memcpy(to, &payload, sizeof(payload));
  out->SetActualDataLength(sizeof(payload));
  return S_OK;
}

TestInPlace::TestInPlace() : CTransInPlaceFilter(L"TestInPlace", nullptr, CLSID_TestInPlace, nullptr) {}

HRESULT TestInPlace::CheckInputType(const CMediaType* in) {
  return *in->Type() == MEDIATYPE_Video && *in->Subtype() == MEDIASUBTYPE_YUY2 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Input and output are the same buffer here, so the changed payload is written back over the one
// that was read.
HRESULT TestInPlace::Transform(IMediaSample* sample) {
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  Payload payload{};
  std::memcpy(&payload, data, sizeof(payload));
  ++payload.marks;
  std::memcpy(data, &payload, sizeof(payload));
  return S_OK;
}

HRESULT Connect(CBaseFilter* upstream, int outputPin, CBaseFilter* downstream, int inputPin,
                const AM_MEDIA_TYPE* type) {
  return upstream->GetPin(outputPin)->Connect(downstream->GetPin(inputPin), type);
}

// The order matters: downstream filters must be ready to take samples before the source begins to
// push them. Stops at the first failure and leaves the filters before it paused. S_FALSE from a
// filter still completing its transition is not a failure.
HRESULT PauseAll(const std::vector<CBaseFilter*>& downstreamFirst) {
  for (CBaseFilter* filter : downstreamFirst) {
    const HRESULT hr = filter->Pause();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT RunAll(const std::vector<CBaseFilter*>& downstreamFirst) {
  for (CBaseFilter* filter : downstreamFirst) {
    const HRESULT hr = filter->Run(0);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Goes on after a failure, so that each filter is asked to stop, and returns the first error met.
HRESULT StopAll(const std::vector<CBaseFilter*>& downstreamFirst) {
  HRESULT result = S_OK;
  for (CBaseFilter* filter : downstreamFirst) {
    const HRESULT hr = filter->Stop();
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

void DisconnectAll(const std::vector<CBaseFilter*>& filters) {
  for (CBaseFilter* filter : filters) {
    for (int i = 0; i < filter->GetPinCount(); ++i) {
      CBasePin* pin = filter->GetPin(i);
      if (pin && pin->IsConnected()) {
        // The peer comes first, because this pin's own Disconnect clears the pointer that
        // GetConnected returns. With both ends cleared, the peer's filter finds nothing left to do
        // when its turn comes in the list.
        pin->GetConnected()->Disconnect();
        pin->Disconnect();
      }
    }
  }
}

}  // namespace strmbasetest
