/*
 * Ends any number of streams: each input pin takes whatever connects, counts its samples and bytes
 * and drops the data. A successful connection makes the filter add another free pin, so the list
 * grows while a graph is built. When a pin's stream ends, the pin sets its own flag and then asks
 * the filter, which reports completion only when no connected pin is still open. Starting or
 * flushing a pin clears both its flag and the filter's record of having reported.
 */
#include "dshow/filters/null_renderer.h"

#include <atomic>
#include <new>
#include <string>

#include "dshow/filters/platform_filters.h"
#include "strmbase/evcode.h"
#include "strmbase/inputpin.h"

class CNullInputPin : public CBaseInputPin, public IRendererPinStatistics {
 public:
  CNullInputPin(CNullRenderer* renderer, CCritSec* lock, HRESULT* result, const std::wstring& name)
      : CBaseInputPin(L"CNullInputPin", renderer, lock, result, name.c_str()), renderer_(renderer) {}
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IRendererPinStatistics) return GetInterface(static_cast<IRendererPinStatistics*>(this), object);
    return CBaseInputPin::NonDelegatingQueryInterface(iid, object);
  }

  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }

  HRESULT CompleteConnect(IPin* receivePin) override {
    const HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
    // A free pin is added only after the base class accepts the connection, so a refused one
    // leaves the list as it was.
    if (SUCCEEDED(hr)) renderer_->AddFreePinIfNone();
    return hr;
  }

  HRESULT Active() override {
    // The counts start over here and not when streaming stops, so they can still be read
    // afterwards.
    samples_ = 0;
    bytes_ = 0;
    endOfStream_ = false;
    renderer_->OnStreamRestart();
    return CBaseInputPin::Active();
  }

  HRESULT Receive(IMediaSample* sample) override {
    const HRESULT hr = CBaseInputPin::Receive(sample);
    // S_FALSE, the answer during a flush, goes back upstream as well, so refused samples are not
    // counted.
    if (hr != S_OK) return hr;
    ++samples_;
    bytes_ += sample->GetActualDataLength();
    return S_OK;
  }

  HRESULT EndOfStream() override {
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    // The flag must be set before the filter looks at the pins, or this pin would still count as
    // open and the last stream to end would report nothing.
    endOfStream_ = true;
    renderer_->OnEndOfStream();
    return S_OK;
  }

  HRESULT BeginFlush() override {
    endOfStream_ = false;
    renderer_->OnStreamRestart();
    return CBaseInputPin::BeginFlush();
  }

  HRESULT GetStatistics(LONGLONG* samples, LONGLONG* bytes, BOOL* endOfStream) override {
    if (!samples || !bytes || !endOfStream) return E_POINTER;
    *samples = samples_;
    *bytes = bytes_;
    *endOfStream = endOfStream_;
    return S_OK;
  }

  bool HasEnded() const { return endOfStream_; }

 private:
  CNullRenderer* renderer_;
  std::atomic<LONGLONG> samples_{0};
  std::atomic<LONGLONG> bytes_{0};
  std::atomic<bool> endOfStream_{false};
};

CUnknown* CNullRenderer::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* renderer = new (std::nothrow) CNullRenderer(outer);
  if (!renderer) *result = E_OUTOFMEMORY;
  return renderer;
}

CNullRenderer::CNullRenderer(IUnknown* outer) : CBaseFilter(L"Null Renderer", outer, &filterLock_, CLSID_NullRenderer) {
  AddFreePinIfNone();
}

CNullRenderer::~CNullRenderer() = default;

HRESULT CNullRenderer::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), object);
  return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

int CNullRenderer::GetPinCount() {
  CAutoLock lock(&filterLock_);
  return static_cast<int>(pins_.size());
}

CBasePin* CNullRenderer::GetPin(int n) {
  CAutoLock lock(&filterLock_);
  if (n < 0 || n >= static_cast<int>(pins_.size())) return nullptr;
  return pins_[n].get();
}

void CNullRenderer::AddFreePinIfNone() {
  CAutoLock lock(&filterLock_);
  for (const auto& pin : pins_) {
    if (!pin->IsConnected()) return;
  }
  HRESULT hr = S_OK;
  const std::wstring name = L"Input " + std::to_wstring(pins_.size() + 1);
  auto pin = std::unique_ptr<CNullInputPin>(new (std::nothrow) CNullInputPin(this, &filterLock_, &hr, name));
  if (!pin || FAILED(hr)) return;
  pins_.push_back(std::move(pin));
  // Tells pin enumerators that the list they walk is out of date.
  IncrementPinVersion();
}

void CNullRenderer::OnStreamRestart() {
  std::lock_guard lock(endOfStreamLock_);
  completeSent_ = false;
}

void CNullRenderer::OnEndOfStream() {
  {
    std::lock_guard lock(endOfStreamLock_);
    // When two pins end together, both may have set their flags before either takes the lock. The
    // first one in then reports, and this check keeps the second from reporting again.
    if (completeSent_) return;
    // The pin list changes only while stopped, never while streams run.
    for (const auto& pin : pins_) {
      if (pin->IsConnected() && !pin->HasEnded()) return;
    }
    completeSent_ = true;
  }
  // Raised after the lock is released, so handling the event does not hold up other pins.
  NotifyEvent(EC_COMPLETE, S_OK, 0);
}
