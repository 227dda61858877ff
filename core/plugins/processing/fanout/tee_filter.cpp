/*
 * Holds the pins and spreads each received sample over the connected outputs. The constructor
 * creates the first output and the list only grows, so FirstOutput can rely on it not being empty.
 * Loops work on the copy from Outputs, which keeps pinsLock_ free while a pin calls into other
 * filters. Pause and Run let the base class start the pins first and only then send end of stream
 * for an unconnected input.
 */
#include "core/plugins/processing/fanout/tee_filter.h"

#include <new>
#include <string>

#include "common/debuglog.h"
#include "core/plugins/processing/fanout/fanout_interfaces.h"
#include "core/plugins/processing/fanout/tee_input_pin.h"
#include "core/plugins/processing/fanout/tee_output_pin.h"

CUnknown* CTee::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* tee = new (std::nothrow) CTee(outer);
  if (!tee && result) *result = E_OUTOFMEMORY;
  return tee;
}

CTee::CTee(IUnknown* outer) : CBaseFilter(L"orvantis Infinite Pin Tee Filter", outer, this, CLSID_OrvaInfTee) {
  HRESULT hr = S_OK;
  input_ = std::make_unique<CTeeInputPin>(this, &hr);
  AddOutput();
}

CTee::~CTee() {
  if (inputAllocator_) inputAllocator_->Release();
}

int CTee::GetPinCount() {
  std::lock_guard guard(pinsLock_);
  return static_cast<int>(outputs_.size()) + 1;
}

CBasePin* CTee::GetPin(int n) {
  if (n == 0) return input_.get();
  std::lock_guard guard(pinsLock_);
  // With two outputs, 1 and 2 are valid and 3 gives null.
  if (n < 0 || n > static_cast<int>(outputs_.size())) return nullptr;
  return outputs_[static_cast<std::size_t>(n - 1)].get();
}

std::vector<CTeeOutputPin*> CTee::Outputs() {
  std::lock_guard guard(pinsLock_);
  std::vector<CTeeOutputPin*> outputs;
  for (const auto& output : outputs_) outputs.push_back(output.get());
  return outputs;
}

CTeeOutputPin* CTee::FirstOutput() {
  std::lock_guard guard(pinsLock_);
  return outputs_.front().get();
}

void CTee::AddOutput() {
  std::lock_guard guard(pinsLock_);
  HRESULT hr = S_OK;
  const std::wstring name = L"Output" + std::to_wstring(nextOutputNumber_++);
  outputs_.push_back(std::make_unique<CTeeOutputPin>(this, &hr, name));
}

void CTee::AddOutputIfNoneFree() {
  const std::vector<CTeeOutputPin*> outputs = Outputs();
  if (outputs.size() >= kMaxTeeOutputs) return;
  for (CTeeOutputPin* output : outputs) {
    if (!output->IsConnected()) return;
  }
  AddOutput();
  // After the pin is in the list, so an enumerator that notices the new version also finds the
  // pin.
  IncrementPinVersion();
}

void CTee::SetInputAllocator(IMemAllocator* allocator) {
  // AddRef comes first: when the same allocator is set again, releasing the old reference can't
  // destroy it.
  if (allocator) allocator->AddRef();
  if (inputAllocator_) inputAllocator_->Release();
  inputAllocator_ = allocator;
}

// Testing and clearing are one atomic step, so two outputs asking at once can't both win.
bool CTee::TakeSeeking() { return seekAvailable_.exchange(false); }

void CTee::GiveBackSeeking() { seekAvailable_ = true; }

HRESULT CTee::DeliverToOutputs(IMediaSample* sample) {
  HRESULT firstRefusal = S_OK;
  bool taken = false;
  bool offered = false;
  for (CTeeOutputPin* output : Outputs()) {
    if (!output->IsConnected()) continue;
    // Every output gets the sample, whatever the others answered.
    const HRESULT hr = output->Deliver(sample);
    output->NoteDelivery(hr);
    offered = true;
    // S_FALSE counts as a refusal too. Answers of S_FALSE and then E_FAIL give S_FALSE, but one
    // S_OK beside them gives S_OK.
    if (hr == S_OK) {
      taken = true;
    } else if (firstRefusal == S_OK) {
      firstRefusal = hr;
    }
  }
  return taken || !offered ? S_OK : firstRefusal;
}

void CTee::SendEndOfStreamIfUnconnected(const char* operation) {
  if (input_->IsConnected()) return;
  orvaDbgLog(TRACE, 3, L"%hs: sending input eos", operation);
  // Takes the filter lock again, which the calling thread already holds; a critical section allows
  // that.
  input_->EndOfStream();
}

HRESULT CTee::Pause() {
  orvaDbgLog(TRACE, 5, L"Pause: CBaseFilter pausing before lock");
  CAutoLock lock(this);
  orvaDbgLog(TRACE, 5, L"Pause: CBaseFilter pausing");
  const HRESULT hr = CBaseFilter::Pause();
  orvaDbgLog(TRACE, 5, L"Pause: CBaseFilter paused");
  // Only now do the outputs have their queues; sent earlier, the end of stream would be dropped.
  SendEndOfStreamIfUnconnected("Pause");
  return hr;
}

HRESULT CTee::Run(REFERENCE_TIME tStart) {
  orvaDbgLog(TRACE, 5, L"Run: CBaseFilter running before lock");
  CAutoLock lock(this);
  orvaDbgLog(TRACE, 5, L"Run: CBaseFilter running");
  const HRESULT hr = CBaseFilter::Run(tStart);
  orvaDbgLog(TRACE, 5, L"Run: CBaseFilter run");
  SendEndOfStreamIfUnconnected("Run");
  return hr;
}

HRESULT CTee::Stop() {
  orvaDbgLog(TRACE, 5, L"Stop: CBaseFilter stopping before lock");
  CAutoLock lock(this);
  orvaDbgLog(TRACE, 5, L"Stop: CBaseFilter stopping");
  CBaseFilter::Stop();
  orvaDbgLog(TRACE, 5, L"Stop: CBaseFilter stopped");
  m_State = State_Stopped;
  return S_OK;
}
