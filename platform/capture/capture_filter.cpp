/*
 * Builds the filter around a device stream and answers the graph's questions from that stream.
 * Create makes the filter first and then its pin, which joins the filter by itself; crossbar and
 * frame rate calls read or switch the stream directly. Run, Pause and Stop hold the state lock
 * over both the base class call and the run clock, so the two change together.
 */
#include "capture/capture_filter.h"

#include <cstring>
#include <new>

#include "capture/capture_pin.h"
#include "com/taskmem.h"

namespace capture {

namespace {
// A class id of its own, so GetClassID tells capture filters apart from the rest.
constexpr CLSID kCaptureFilterClass = com::GuidLiteral("{5E1C3B61-7F0A-4D2B-9C55-0B4F6A8E2D11}");
}  // namespace

CCaptureFilter::CCaptureFilter(std::unique_ptr<Stream> stream)
    : CSource(L"Capture filter", nullptr, kCaptureFilterClass), stream_(std::move(stream)) {}

HRESULT CCaptureFilter::Create(std::unique_ptr<Stream> stream, IBaseFilter** filter) {
  if (!filter) return E_POINTER;
  *filter = nullptr;
  auto* created = new (std::nothrow) CCaptureFilter(std::move(stream));
  if (!created) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  created->pin_ = new (std::nothrow) CCapturePin(created, &hr);  // the pin adds itself to the filter
  if (!created->pin_ || FAILED(hr)) {
    // Deleting the filter also destroys the stream it has taken over.
    delete created;
    // A null pin leaves hr at S_OK, which must not be returned as success.
    return FAILED(hr) ? hr : E_OUTOFMEMORY;
  }
  // Base class objects start with a reference count of zero; this query adds the one reference the
  // caller receives.
  return created->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

HRESULT CCaptureFilter::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), object);
  // An interface the device has no use for falls through to the base class, so callers see it as
  // not supported.
  if (iid == IID_IAMVideoControl && stream_->IsVideo()) {
    return GetInterface(static_cast<IAMVideoControl*>(this), object);
  }
  if (iid == IID_IAMCrossbar && stream_->InputTypes().size() >= 2) {
    return GetInterface(static_cast<IAMCrossbar*>(this), object);
  }
  return CSource::NonDelegatingQueryInterface(iid, object);
}

namespace {
constexpr LONG kPhysConnVideoDecoder = 12;
}  // namespace

HRESULT CCaptureFilter::get_PinCounts(LONG* outputPins, LONG* inputPins) {
  if (!outputPins || !inputPins) return E_POINTER;
  *outputPins = 1;
  *inputPins = static_cast<LONG>(stream_->InputTypes().size());
  return S_OK;
}

HRESULT CCaptureFilter::CanRoute(LONG outputPin, LONG inputPin) {
  const LONG inputs = static_cast<LONG>(stream_->InputTypes().size());
  return outputPin == 0 && inputPin >= 0 && inputPin < inputs ? S_OK : E_INVALIDARG;
}

HRESULT CCaptureFilter::Route(LONG outputPin, LONG inputPin) {
  const HRESULT hr = CanRoute(outputPin, inputPin);
  // An invalid route is turned down before the device is touched.
  return hr == S_OK ? stream_->SelectInput(inputPin) : hr;
}

HRESULT CCaptureFilter::get_IsRoutedTo(LONG outputPin, LONG* inputPin) {
  if (!inputPin) return E_POINTER;
  if (outputPin != 0) return E_INVALIDARG;
  *inputPin = stream_->SelectedInput();
  return S_OK;
}

HRESULT CCaptureFilter::get_CrossbarPinInfo(BOOL isInputPin, LONG pinIndex, LONG* relatedPin, LONG* physicalType) {
  if (!relatedPin || !physicalType) return E_POINTER;
  // The range check and the lookup below use this one list.
  const std::vector<long> types = stream_->InputTypes();
  if (isInputPin ? (pinIndex < 0 || pinIndex >= static_cast<LONG>(types.size())) : pinIndex != 0) {
    return E_INVALIDARG;
  }
  *relatedPin = -1;
  *physicalType = isInputPin ? types[pinIndex] : kPhysConnVideoDecoder;
  return S_OK;
}

// Lists the intervals of the capability at index; the dimensions are not consulted. With a null
// frameRates only the count is returned. Otherwise the caller owns the array and frees it with
// CoTaskMemFree.
HRESULT CCaptureFilter::GetFrameRateList(IPin* pin, LONG index, SIZE, LONG* count, LONGLONG** frameRates) {
  if (!count) return E_POINTER;
  if (pin != static_cast<IPin*>(pin_)) return E_INVALIDARG;
  const auto& capabilities = stream_->Capabilities();
  if (index < 0 || index >= static_cast<LONG>(capabilities.size())) return E_INVALIDARG;
  const auto& intervals = capabilities[index].frameIntervals;
  *count = static_cast<LONG>(intervals.size());
  if (!frameRates) return S_OK;
  *frameRates = static_cast<LONGLONG*>(CoTaskMemAlloc(intervals.size() * sizeof(LONGLONG)));
  if (!*frameRates) return E_OUTOFMEMORY;
  std::memcpy(*frameRates, intervals.data(), intervals.size() * sizeof(LONGLONG));
  return S_OK;
}

HRESULT CCaptureFilter::GetState(DWORD milliseconds, FILTER_STATE* state) {
  const HRESULT hr = CSource::GetState(milliseconds, state);
  // The state is read only after the base call has succeeded in filling it.
  if (FAILED(hr)) return hr;
  return *state == State_Paused ? VFW_S_CANT_CUE : hr;
}

HRESULT CCaptureFilter::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(&m_cStateLock);
  const HRESULT hr = CSource::Run(tStart);
  // The clock and start time are set by the base Run, so they are passed on only after it
  // succeeds.
  if (SUCCEEDED(hr)) clock_.Running(m_pClock, m_tStart);
  return hr;
}

HRESULT CCaptureFilter::Pause() {
  CAutoLock lock(&m_cStateLock);
  clock_.Halted();
  return CSource::Pause();
}

HRESULT CCaptureFilter::Stop() {
  CAutoLock lock(&m_cStateLock);
  // Comes before the base Stop, which waits for the worker thread; a read still in progress then
  // meets a run clock already told to halt.
  clock_.Halted();
  return CSource::Stop();
}

}  // namespace capture
