/*
 * Carries the pin's calls into the renderer derived from the base: type check, format, samples and
 * flushes. Samples and the end of stream come in on the upstream thread, which may wait inside
 * Render. A flush or a stop ends that wait through Interrupt.
 */
#include "dshow/filters/renderer_base.h"

#include "strmbase/evcode.h"

CRendererInputPin::CRendererInputPin(CRendererBase* renderer, CCritSec* lock, HRESULT* result, LPCWSTR name)
    : CBaseInputPin(L"Renderer input", renderer, lock, result, name), renderer_(renderer) {}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* type) { return renderer_->CheckType(*type); }

HRESULT CRendererInputPin::SetMediaType(const CMediaType* type) {
  const HRESULT hr = CBaseInputPin::SetMediaType(type);
  return FAILED(hr) ? hr : renderer_->OnFormat(*type);
}

HRESULT CRendererInputPin::Receive(IMediaSample* sample) {
  const HRESULT hr = CBaseInputPin::Receive(sample);
  return hr == S_OK ? renderer_->Render(sample) : hr;
}

HRESULT CRendererInputPin::EndOfStream() {
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  renderer_->NotifyEvent(EC_COMPLETE, S_OK, 0);
  return S_OK;
}

HRESULT CRendererInputPin::BeginFlush() {
  // The base class starts refusing samples first, so one that arrives after Interrupt does not
  // reach Render and wait again.
  const HRESULT hr = CBaseInputPin::BeginFlush();
  renderer_->Interrupt();
  return hr;
}

HRESULT CRendererInputPin::EndFlush() {
  // Waiting is allowed again before samples are let in, or the first Render after the flush could
  // be cut short.
  renderer_->EndInterrupt();
  return CBaseInputPin::EndFlush();
}

CRendererBase::CRendererBase(const wchar_t* objectName, IUnknown* outer, REFCLSID clsid, LPCWSTR pinName)
    : CBaseFilter(objectName, outer, &filterLock_, clsid) {
  HRESULT hr = S_OK;
  input_ = std::make_unique<CRendererInputPin>(this, &filterLock_, &hr, pinName);
}

CRendererBase::~CRendererBase() = default;

HRESULT CRendererBase::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), object);
  return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

HRESULT CRendererBase::Stop() {
  // Frees a waiting Render before the base class stops the filter.
  Interrupt();
  return CBaseFilter::Stop();
}

bool CRendererBase::StreamTimeNow(REFERENCE_TIME* now) {
  if (m_State != State_Running) return false;
  CRefTime streamTime;
  if (FAILED(StreamTime(streamTime))) return false;
  *now = streamTime;
  return true;
}
