/*
 * Records what reaches the pin and lets a test wait for it. The pin's Receive hands a sample to
 * OnSample, which copies it into a record, or counts a refusal, and wakes the waiters through
 * changed_. The counters and records are shared between threads under mutex_, and the Wait
 * functions sleep on the same mutex.
 */
#include "probe_renderer.h"

#include <chrono>
#include <cstring>

#include "strmbase/evcode.h"
#include "strmbase/inputpin.h"

namespace processingtest {
namespace {

constexpr auto kWaitLimit = std::chrono::seconds(20);
constexpr BYTE kScribble = 0xEE;

}  // namespace

class ProbeRenderer::Pin : public CBaseInputPin {
 public:
  Pin(ProbeRenderer* filter, CCritSec* lock)
      : CBaseInputPin(L"Probe pin", filter, lock, &result_, L"In"), probe_(filter) {}

  HRESULT CheckMediaType(const CMediaType* type) override {
    const ProbeOptions& options = probe_->options_;
    // An exact type takes precedence: majorType is then not looked at.
    if (options.exactType) return *type == *options.exactType ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    return *type->Type() == options.majorType ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0 || !probe_->options_.exactType) return VFW_S_NO_MORE_ITEMS;
    *type = *probe_->options_.exactType;
    return S_OK;
  }
  HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override {
    if (readOnly && probe_->options_.writesInput) return E_FAIL;
    return CBaseInputPin::NotifyAllocator(allocator, readOnly);
  }
  HRESULT Receive(IMediaSample* sample) override {
    const HRESULT hr = CBaseInputPin::Receive(sample);
    // The base class answers S_FALSE while flushing, so anything but S_OK ends here and the sample
    // is neither recorded nor counted as refused.
    if (hr != S_OK) return hr;
    const HRESULT answer = probe_->OnSample(sample);
    // OnSample has released mutex_ by now, so the callback may block or read the records. It also
    // runs after a refusal.
    if (probe_->options_.afterSample) probe_->options_.afterSample();
    return answer;
  }
  HRESULT ReceiveCanBlock() override { return probe_->options_.mayBlock ? S_OK : S_FALSE; }
  HRESULT EndOfStream() override {
    probe_->OnEndOfStream();
    return S_OK;
  }

 private:
  HRESULT result_ = S_OK;
  ProbeRenderer* const probe_;
};

ProbeRenderer::ProbeRenderer(const ProbeOptions& options)
    : CBaseFilter(L"Probe renderer", nullptr, &filterLock_, GUID_NULL),
      options_(options),
      pin_(new Pin(this, &filterLock_)) {}

ProbeRenderer::~ProbeRenderer() { delete pin_; }

CBasePin* ProbeRenderer::GetPin(int n) { return n == 0 ? pin_ : nullptr; }

IPin* ProbeRenderer::Input() { return pin_; }

HRESULT ProbeRenderer::OnSample(IMediaSample* sample) {
  // Only failure codes are passed on: with a success code other than S_OK the sample is recorded
  // and S_OK returned.
  if (FAILED(options_.answer)) {
    std::lock_guard guard(mutex_);
    ++refused_;
    changed_.notify_all();
    return options_.answer;
  }
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  ReceivedSample record;
  record.payload.assign(data, data + sample->GetActualDataLength());
  // A sample with a start but no stop time counts as timed too, because VFW_S_NO_STOP_TIME is a
  // success code.
  record.timed = SUCCEEDED(sample->GetTime(&record.start, &record.stop));
  record.syncPoint = sample->IsSyncPoint() == S_OK;
  record.address = data;
  // Must follow the copy into the record, which then keeps the bytes as they arrived.
  if (options_.writesInput) std::memset(data, kScribble, static_cast<size_t>(sample->GetActualDataLength()));
  std::lock_guard guard(mutex_);
  received_.push_back(std::move(record));
  changed_.notify_all();
  return S_OK;
}

void ProbeRenderer::OnEndOfStream() {
  {
    std::lock_guard guard(mutex_);
    ++endOfStream_;
    changed_.notify_all();
  }
  // Sent after the block above has released mutex_, so the event is not raised under the lock.
  NotifyEvent(EC_COMPLETE, S_OK, 0);
}

std::vector<ReceivedSample> ProbeRenderer::Received() {
  std::lock_guard guard(mutex_);
  return received_;
}

int ProbeRenderer::Refused() {
  std::lock_guard guard(mutex_);
  return refused_;
}

int ProbeRenderer::EndOfStreamCount() {
  std::lock_guard guard(mutex_);
  return endOfStream_;
}

template <class Condition>
bool ProbeRenderer::WaitFor(Condition condition) {
  std::unique_lock lock(mutex_);
  // The condition is tested under the lock before sleeping, so something that happened before the
  // call still counts. On a timeout the result is the condition's last value.
  return changed_.wait_for(lock, kWaitLimit, condition);
}

bool ProbeRenderer::WaitForSamples(std::size_t count) {
  return WaitFor([&] { return received_.size() >= count; });
}

bool ProbeRenderer::WaitForRefused(int count) {
  return WaitFor([&] { return refused_ >= count; });
}

bool ProbeRenderer::WaitForEndOfStream() {
  return WaitFor([&] { return endOfStream_ > 0; });
}

}  // namespace processingtest
