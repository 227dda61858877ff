/*
 * Taps a stream in place: the base class calls Transform for a sample before passing it on, and
 * Transform keeps a copy, calls the application back, or both. The setters may be called while
 * samples flow, so the streaming side reads the settings under the lock. Receive wraps the base
 * class to end the stream early in one-shot mode, and a Pause from stopped arms that again.
 */
#include "dshow/filters/sample_grabber.h"

#include <cstring>
#include <new>

#include "strmbase/uuids.h"

CUnknown* CSampleGrabber::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* grabber = new (std::nothrow) CSampleGrabber(outer, result);
  if (!grabber) *result = E_OUTOFMEMORY;
  return grabber;
}

// The false tells the base class that the data is not modified, so samples need not be copied for
// writing.
CSampleGrabber::CSampleGrabber(IUnknown* outer, HRESULT* result)
    : CTransInPlaceFilter(L"Sample Grabber", outer, CLSID_SampleGrabber, result, false) {}

HRESULT CSampleGrabber::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_ISampleGrabber) return GetInterface(static_cast<ISampleGrabber*>(this), object);
  return CTransInPlaceFilter::NonDelegatingQueryInterface(iid, object);
}

HRESULT CSampleGrabber::SetOneShot(BOOL oneShot) {
  std::lock_guard guard(lock_);
  oneShot_ = oneShot != FALSE;
  return S_OK;
}

HRESULT CSampleGrabber::SetMediaType(const AM_MEDIA_TYPE* type) {
  std::lock_guard guard(lock_);
  if (!type) {
    accepted_ = CMediaType();
    return S_OK;
  }
  accepted_ = *type;
  return S_OK;
}

HRESULT CSampleGrabber::GetConnectedMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  if (!m_pInput || !m_pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
  return CopyMediaType(type, &m_pInput->CurrentMediaType());
}

HRESULT CSampleGrabber::SetBufferSamples(BOOL bufferThem) {
  std::lock_guard guard(lock_);
  buffering_ = bufferThem != FALSE;
  return S_OK;
}

HRESULT CSampleGrabber::GetCurrentBuffer(LONG* size, LONG* buffer) {
  if (!size) return E_POINTER;
  std::lock_guard guard(lock_);
  if (!buffering_) return VFW_E_WRONG_STATE;
  if (!buffered_) return E_UNEXPECTED;
  // Sizes are in bytes: a caller asks with a null buffer first, then again with at least that much
  // room.
  const LONG needed = static_cast<LONG>(buffer_.size());
  if (!buffer) {
    *size = needed;
    return S_OK;
  }
  if (*size < needed) return E_OUTOFMEMORY;
  std::memcpy(buffer, buffer_.data(), buffer_.size());
  *size = needed;
  return S_OK;
}

HRESULT CSampleGrabber::SetCallback(ISampleGrabberCB* callback, LONG whichMethod) {
  if (whichMethod != 0 && whichMethod != 1) return E_INVALIDARG;
  std::lock_guard guard(lock_);
  callback_ = callback;
  method_ = whichMethod;
  return S_OK;
}

HRESULT CSampleGrabber::CheckInputType(const CMediaType* in) {
  std::lock_guard guard(lock_);
  // A GUID is compared only if it is set: with just a major type given, any subtype and format of
  // it fits.
  const bool fits = (accepted_.majortype == GUID_NULL || accepted_.majortype == in->majortype) &&
                    (accepted_.subtype == GUID_NULL || accepted_.subtype == in->subtype) &&
                    (accepted_.formattype == GUID_NULL || accepted_.formattype == in->formattype);
  return fits ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CSampleGrabber::Transform(IMediaSample* sample) {
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  const LONG length = sample->GetActualDataLength();
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  // 100 ns units become seconds: a start of 5000000 gives 0.5. A sample without a time reports 0.
  const double time = SUCCEEDED(sample->GetTime(&start, &stop)) ? static_cast<double>(start) / 1e7 : 0.0;
  CComPtr<ISampleGrabberCB> callback;
  LONG method = 0;
  {
    std::lock_guard guard(lock_);
    if (buffering_) {
      buffer_.assign(data, data + length);
      buffered_ = true;
    }
    // The extra reference keeps the callback alive if SetCallback replaces it meanwhile. It is
    // called without the lock so that it can use the setters itself.
    callback = callback_;
    method = method_;
  }
  if (callback && method == 0) callback->SampleCB(time, sample);
  if (callback && method == 1) {
    std::vector<BYTE> copy(data, data + length);
    callback->BufferCB(time, copy.data(), length);
  }
  return S_OK;
}

HRESULT CSampleGrabber::Receive(IMediaSample* sample) {
  if (oneShotDone_) return S_FALSE;
  const HRESULT hr = CTransInPlaceFilter::Receive(sample);
  bool oneShot;
  {
    std::lock_guard guard(lock_);
    oneShot = oneShot_;
  }
  // A failed delivery does not use up the one shot.
  if (!oneShot || FAILED(hr)) return hr;
  oneShotDone_ = true;
  m_pOutput->DeliverEndOfStream();
  // S_FALSE asks upstream to send no more; samples that come anyway are turned away at the top.
  return S_FALSE;
}

HRESULT CSampleGrabber::Pause() {
  CAutoLock lock(&m_csFilter);
  // Pausing a running filter keeps the one shot used up.
  if (IsStopped()) oneShotDone_ = false;
  return CTransInPlaceFilter::Pause();
}
