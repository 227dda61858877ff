/*
 * Hands whatever arrives at one input pin on to a set of output pins. Type negotiation links the
 * two sides: the input takes a type only if the peers of the connected outputs accept it, and an
 * output offers just the input's current type, so the input has to be connected first. Stream
 * calls loop over the list that Outputs() returns, while samples go through the derived filter's
 * Receive. Each output picks its route call by call: through its queue between Active and Inactive
 * if it is a queued pin, otherwise straight to its peer.
 */
#include "dshow/filters/tee_filter.h"

#include <new>

CTeeInputPin::CTeeInputPin(CTeeFilter* tee, CCritSec* lock, HRESULT* result)
    : CBaseInputPin(L"Tee input", tee, lock, result, L"Input"), tee_(tee) {}

HRESULT CTeeInputPin::CheckMediaType(const CMediaType* type) {
  for (CTeeOutputPin* output : tee_->Outputs()) {
    // QueryAccept refuses with S_FALSE, a success code, so the test is against S_OK and not
    // FAILED().
    if (output->IsConnected() && output->GetConnected()->QueryAccept(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

HRESULT CTeeInputPin::Receive(IMediaSample* sample) {
  const HRESULT hr = CBaseInputPin::Receive(sample);
  // S_FALSE from the base means the pin is flushing; it goes back upstream and the sample reaches
  // no output.
  return hr == S_OK ? tee_->Receive(sample) : hr;
}

HRESULT CTeeInputPin::EndOfStream() {
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  for (CTeeOutputPin* output : tee_->Outputs()) output->DeliverEndOfStream();
  return S_OK;
}

HRESULT CTeeInputPin::BeginFlush() {
  // The input is marked as flushing first, so Receive already refuses new samples while the
  // outputs are flushed. EndFlush goes the other way round and reopens the input last.
  CBaseInputPin::BeginFlush();
  for (CTeeOutputPin* output : tee_->Outputs()) output->DeliverBeginFlush();
  return S_OK;
}

HRESULT CTeeInputPin::EndFlush() {
  for (CTeeOutputPin* output : tee_->Outputs()) output->DeliverEndFlush();
  return CBaseInputPin::EndFlush();
}

HRESULT CTeeInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  CBasePin::NewSegment(tStart, tStop, dRate);
  for (CTeeOutputPin* output : tee_->Outputs()) output->DeliverNewSegment(tStart, tStop, dRate);
  return S_OK;
}

CTeeOutputPin::CTeeOutputPin(CTeeFilter* tee, CCritSec* lock, HRESULT* result, const std::wstring& name, bool queued)
    : CBaseOutputPin(L"Tee output", tee, lock, result, name.c_str()), tee_(tee), name_(name), queued_(queued) {}

HRESULT CTeeOutputPin::CheckMediaType(const CMediaType* type) {
  if (!tee_->InputConnected()) return VFW_E_NOT_CONNECTED;
  return *type == tee_->InputType() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTeeOutputPin::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (!tee_->InputConnected() || position > 0) return VFW_S_NO_MORE_ITEMS;
  *type = tee_->InputType();
  return S_OK;
}

HRESULT CTeeOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  // The size is 0 for a type without fixed-size samples, and the floor of 1 byte then applies. A
  // request for 1 buffer of 0 bytes with 4096-byte samples becomes 2 buffers of 4096.
  const ULONG sampleSize = tee_->InputType().GetSampleSize();
  if (request->cBuffers < 2) request->cBuffers = 2;
  if (request->cbBuffer < static_cast<LONG>(sampleSize)) request->cbBuffer = static_cast<LONG>(sampleSize);
  if (request->cbBuffer <= 0) request->cbBuffer = 1;
  ALLOCATOR_PROPERTIES actual;
  return allocator->SetProperties(request, &actual);
}

HRESULT CTeeOutputPin::CompleteConnect(IPin* receivePin) {
  const HRESULT hr = CBaseOutputPin::CompleteConnect(receivePin);
  if (SUCCEEDED(hr)) tee_->OnOutputConnected();
  return hr;
}

template <class Use>
bool CTeeOutputPin::WithQueue(Use use) {
  // The lock stays held while `use` runs, so Inactive cannot take the queue away in the middle of
  // a call.
  std::lock_guard guard(queueLock_);
  if (!queue_) return false;
  use(*queue_);
  return true;
}

HRESULT CTeeOutputPin::Active() {
  HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr) || !queued_) return hr;
  hr = S_OK;
  // FALSE, TRUE: the queue does not decide by asking the peer whether it can block, but uses its
  // own thread in any case.
  std::unique_ptr<COutputQueue> queue(new (std::nothrow) COutputQueue(GetConnected(), &hr, FALSE, TRUE));
  if (!queue) return E_OUTOFMEMORY;
  std::lock_guard guard(queueLock_);
  queue_ = std::move(queue);
  return hr;
}

HRESULT CTeeOutputPin::Inactive() {
  // The base call decommits the allocator, which wakes a thread waiting for a buffer before the
  // queue is ended.
  const HRESULT hr = CBaseOutputPin::Inactive();
  std::unique_ptr<COutputQueue> ended;
  {
    std::lock_guard guard(queueLock_);
    ended.swap(queue_);
  }
  return hr;  // `ended` joins its thread here, without the lock
}

HRESULT CTeeOutputPin::Deliver(IMediaSample* sample) {
  HRESULT hr = S_OK;
  const bool queued = WithQueue([&](COutputQueue& queue) {
    sample->AddRef();  // the queue takes over this reference
    hr = queue.Receive(sample);
  });
  // With a queue, hr is the queue's answer, which may come before the peer has seen this sample.
  // Without one, the peer's Receive runs on the calling thread.
  return queued ? hr : CBaseOutputPin::Deliver(sample);
}

HRESULT CTeeOutputPin::DeliverEndOfStream() {
  // Going through the queue keeps the end of stream behind samples still waiting there; the same
  // holds for NewSegment.
  if (WithQueue([](COutputQueue& queue) { queue.EOS(); })) return S_OK;
  return CBaseOutputPin::DeliverEndOfStream();
}

HRESULT CTeeOutputPin::DeliverBeginFlush() {
  if (WithQueue([](COutputQueue& queue) { queue.BeginFlush(); })) return S_OK;
  return CBaseOutputPin::DeliverBeginFlush();
}

HRESULT CTeeOutputPin::DeliverEndFlush() {
  if (WithQueue([](COutputQueue& queue) { queue.EndFlush(); })) return S_OK;
  return CBaseOutputPin::DeliverEndFlush();
}

HRESULT CTeeOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  if (WithQueue([&](COutputQueue& queue) { queue.NewSegment(tStart, tStop, dRate); })) return S_OK;
  return CBaseOutputPin::DeliverNewSegment(tStart, tStop, dRate);
}

CTeeFilter::CTeeFilter(const wchar_t* objectName, IUnknown* outer, REFCLSID clsid)
    : CBaseFilter(objectName, outer, &filterLock_, clsid) {
  HRESULT hr = S_OK;
  input_ = std::make_unique<CTeeInputPin>(this, &filterLock_, &hr);
}

CTeeFilter::~CTeeFilter() = default;

int CTeeFilter::GetPinCount() {
  std::lock_guard lock(pinsLock_);
  return static_cast<int>(1 + outputs_.size());
}

CBasePin* CTeeFilter::GetPin(int n) {
  std::lock_guard lock(pinsLock_);
  if (n == 0) return input_.get();
  if (n < 1 || n > static_cast<int>(outputs_.size())) return nullptr;
  // Pin 0 is the input, so outputs are shifted by one: with two outputs, 2 gives outputs_[1] and 3
  // gives null.
  return outputs_[n - 1].get();
}

// Callers loop over this copy without holding pinsLock_. The pointers are not owning, but they
// survive growth of outputs_, since only the unique_ptrs move and not the pins.
std::vector<CTeeOutputPin*> CTeeFilter::Outputs() {
  std::lock_guard lock(pinsLock_);
  std::vector<CTeeOutputPin*> pins;
  for (const auto& output : outputs_) pins.push_back(output.get());
  return pins;
}

void CTeeFilter::AddOutput(const std::wstring& name, bool queued) {
  HRESULT hr = S_OK;
  auto pin = std::make_unique<CTeeOutputPin>(this, &filterLock_, &hr, name, queued);
  std::lock_guard lock(pinsLock_);
  outputs_.push_back(std::move(pin));
  // Tells pin enumerators already handed out that their view of the pins is out of date.
  IncrementPinVersion();
}
