/*
 * Answers seeking and position calls for a filter by passing them to the filter connected to one
 * of its pins. ForwardSeeking and ForwardPosition fetch the peer's interface for one call and
 * release it afterwards, so no peer reference is kept and a reconnected pin is picked up by the
 * next call. Queries for the current position try the virtual GetMediaTime first: it fails in
 * CPosPassThru, while CRendererPosPassThru answers from registered sample times. Those times and
 * m_bReset are shared under m_PositionLock, which is not held while the peer is called.
 */
#include "strmbase/pospassthru.h"

#include "strmbase/reftime.h"
#include "strmbase/uuids.h"

namespace {

// The cast comes before the division to keep the fraction: 15,000,000 units give 1.5, where
// integer division would give 1.
REFTIME ToSeconds(REFERENCE_TIME time) { return static_cast<double>(time) / UNITS; }

}  // namespace

CMediaPosition::CMediaPosition(const wchar_t* name, IUnknown* outer) : CUnknown(name, outer) {}

// The result pointer is left untouched, so the caller must set its own starting value.
CMediaPosition::CMediaPosition(const wchar_t* name, IUnknown* outer, HRESULT*) : CUnknown(name, outer) {}

HRESULT CMediaPosition::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IMediaPosition) return GetInterface(static_cast<IMediaPosition*>(this), object);
  if (iid == IID_IDispatch) return GetInterface(static_cast<IDispatch*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

// Zero type infos tells automation clients not to call GetTypeInfo, which answers E_NOTIMPL.
HRESULT CMediaPosition::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT CMediaPosition::GetTypeInfo(UINT, LCID, ITypeInfo** typeInfo) {
  if (typeInfo) *typeInfo = nullptr;
  return E_NOTIMPL;
}

HRESULT CMediaPosition::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) {
  // Each id is set even though the call fails, so the caller reads no uninitialised entry; a null
  // array skips the loop.
  for (UINT i = 0; ids && i < count; ++i) ids[i] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

HRESULT CMediaPosition::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}

CPosPassThru::CPosPassThru(const wchar_t* name, IUnknown* outer, HRESULT* result, IPin* pin)
    : CMediaPosition(name, outer), m_pPin(pin) {
  // Only a failure is written, so *result must hold S_OK beforehand, as in CreatePosPassThru. The
  // object is built even with a null pin, and GetPeer and GetPeerSeeking then answer E_NOTIMPL.
  if (!pin && result) *result = E_POINTER;
}

HRESULT CPosPassThru::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), object);
  return CMediaPosition::NonDelegatingQueryInterface(iid, object);
}

// Failing here is what sends the current-position methods on to the peer. An override that
// succeeds takes precedence over it.
HRESULT CPosPassThru::GetMediaTime(LONGLONG*, LONGLONG*) { return E_FAIL; }

// ConnectedTo hands out a referenced pin, which is released once it has been queried; the returned
// interface carries its own reference, which the caller must release. The peer's own error code is
// folded into E_NOTIMPL.
HRESULT CPosPassThru::GetPeer(IMediaPosition** position) {
  *position = nullptr;
  IPin* connected = nullptr;
  if (!m_pPin || FAILED(m_pPin->ConnectedTo(&connected))) return E_NOTIMPL;
  const HRESULT hr = connected->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(position));
  connected->Release();
  return FAILED(hr) ? E_NOTIMPL : S_OK;
}

HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** seeking) {
  *seeking = nullptr;
  IPin* connected = nullptr;
  if (!m_pPin || FAILED(m_pPin->ConnectedTo(&connected))) return E_NOTIMPL;
  const HRESULT hr = connected->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking));
  connected->Release();
  return FAILED(hr) ? E_NOTIMPL : S_OK;
}

// Takes a pointer to an IMediaSeeking member and calls it on the peer. Arguments are copied, but
// copied pointers still point at the caller's variables, so the peer writes its results straight
// there. They are passed on without null checks, and the peer's result code comes back unchanged.
template <class Method, class... Args>
HRESULT CPosPassThru::ForwardSeeking(Method method, Args... args) {
  IMediaSeeking* peer = nullptr;
  HRESULT hr = GetPeerSeeking(&peer);
  if (FAILED(hr)) return hr;
  hr = (peer->*method)(args...);
  peer->Release();
  return hr;
}

// The same for IMediaPosition. The two are looked up separately, so a peer may answer one set of
// methods and give E_NOTIMPL for the other.
template <class Method, class... Args>
HRESULT CPosPassThru::ForwardPosition(Method method, Args... args) {
  IMediaPosition* peer = nullptr;
  HRESULT hr = GetPeer(&peer);
  if (FAILED(hr)) return hr;
  hr = (peer->*method)(args...);
  peer->Release();
  return hr;
}

HRESULT CPosPassThru::GetCapabilities(DWORD* capabilities) {
  return ForwardSeeking(&IMediaSeeking::GetCapabilities, capabilities);
}

HRESULT CPosPassThru::CheckCapabilities(DWORD* capabilities) {
  return ForwardSeeking(&IMediaSeeking::CheckCapabilities, capabilities);
}

HRESULT CPosPassThru::IsFormatSupported(const GUID* format) {
  return ForwardSeeking(&IMediaSeeking::IsFormatSupported, format);
}

HRESULT CPosPassThru::QueryPreferredFormat(GUID* format) {
  return ForwardSeeking(&IMediaSeeking::QueryPreferredFormat, format);
}

HRESULT CPosPassThru::GetTimeFormat(GUID* format) { return ForwardSeeking(&IMediaSeeking::GetTimeFormat, format); }

HRESULT CPosPassThru::IsUsingTimeFormat(const GUID* format) {
  return ForwardSeeking(&IMediaSeeking::IsUsingTimeFormat, format);
}

HRESULT CPosPassThru::SetTimeFormat(const GUID* format) { return ForwardSeeking(&IMediaSeeking::SetTimeFormat, format); }

HRESULT CPosPassThru::GetDuration(LONGLONG* duration) { return ForwardSeeking(&IMediaSeeking::GetDuration, duration); }

HRESULT CPosPassThru::GetStopPosition(LONGLONG* stop) { return ForwardSeeking(&IMediaSeeking::GetStopPosition, stop); }

HRESULT CPosPassThru::GetCurrentPosition(LONGLONG* current) {
  if (!current) return E_POINTER;
  LONGLONG end = 0;
  // Any failure falls through, a failed conversion as well as missing times, and the peer then
  // fills in *current.
  if (SUCCEEDED(GetMediaTime(current, &end))) return S_OK;
  return ForwardSeeking(&IMediaSeeking::GetCurrentPosition, current);
}

HRESULT CPosPassThru::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                        const GUID* sourceFormat) {
  return ForwardSeeking(&IMediaSeeking::ConvertTimeFormat, target, targetFormat, source, sourceFormat);
}

// The registered media times are not changed by a seek; a renderer reports them until
// ResetMediaTime or the next RegisterMediaTime.
HRESULT CPosPassThru::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
  return ForwardSeeking(&IMediaSeeking::SetPositions, current, currentFlags, stop, stopFlags);
}

HRESULT CPosPassThru::GetPositions(LONGLONG* current, LONGLONG* stop) {
  const HRESULT hr = ForwardSeeking(&IMediaSeeking::GetPositions, current, stop);
  if (FAILED(hr)) return hr;
  // What is being rendered beats what the peer has read ahead.
  LONGLONG start = 0;
  LONGLONG end = 0;
  // Converting into a local keeps the peer's value in *current when GetMediaTime fails. The stop
  // position is the peer's in either case.
  if (current && SUCCEEDED(GetMediaTime(&start, &end))) *current = start;
  return hr;
}

HRESULT CPosPassThru::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  return ForwardSeeking(&IMediaSeeking::GetAvailable, earliest, latest);
}

HRESULT CPosPassThru::SetRate(double rate) { return ForwardSeeking(&IMediaSeeking::SetRate, rate); }

HRESULT CPosPassThru::GetRate(double* rate) { return ForwardSeeking(&IMediaSeeking::GetRate, rate); }

HRESULT CPosPassThru::GetPreroll(LONGLONG* preroll) { return ForwardSeeking(&IMediaSeeking::GetPreroll, preroll); }

HRESULT CPosPassThru::get_Duration(REFTIME* length) { return ForwardPosition(&IMediaPosition::get_Duration, length); }

HRESULT CPosPassThru::put_CurrentPosition(REFTIME time) {
  return ForwardPosition(&IMediaPosition::put_CurrentPosition, time);
}

// GetMediaTime needs the peer's IMediaSeeking for its conversion; when that is not available, the
// peer's IMediaPosition is asked instead.
HRESULT CPosPassThru::get_CurrentPosition(REFTIME* time) {
  if (!time) return E_POINTER;
  LONGLONG start = 0;
  LONGLONG end = 0;
  if (SUCCEEDED(GetMediaTime(&start, &end))) {
    *time = ToSeconds(start);
    return S_OK;
  }
  return ForwardPosition(&IMediaPosition::get_CurrentPosition, time);
}

HRESULT CPosPassThru::get_StopTime(REFTIME* time) { return ForwardPosition(&IMediaPosition::get_StopTime, time); }

HRESULT CPosPassThru::put_StopTime(REFTIME time) { return ForwardPosition(&IMediaPosition::put_StopTime, time); }

HRESULT CPosPassThru::get_PrerollTime(REFTIME* time) {
  return ForwardPosition(&IMediaPosition::get_PrerollTime, time);
}

HRESULT CPosPassThru::put_PrerollTime(REFTIME time) {
  return ForwardPosition(&IMediaPosition::put_PrerollTime, time);
}

HRESULT CPosPassThru::put_Rate(double rate) { return ForwardPosition(&IMediaPosition::put_Rate, rate); }

HRESULT CPosPassThru::get_Rate(double* rate) { return ForwardPosition(&IMediaPosition::get_Rate, rate); }

HRESULT CPosPassThru::CanSeekForward(LONG* canSeek) {
  return ForwardPosition(&IMediaPosition::CanSeekForward, canSeek);
}

HRESULT CPosPassThru::CanSeekBackward(LONG* canSeek) {
  return ForwardPosition(&IMediaPosition::CanSeekBackward, canSeek);
}

CRendererPosPassThru::CRendererPosPassThru(const wchar_t* name, IUnknown* outer, HRESULT* result, IPin* pin)
    : CPosPassThru(name, outer, result, pin) {}

HRESULT CRendererPosPassThru::RegisterMediaTime(IMediaSample* sample) {
  LONGLONG start = 0;
  LONGLONG end = 0;
  const HRESULT hr = sample->GetTime(&start, &end);
  // A sample without times leaves the previously registered ones in force.
  if (FAILED(hr)) return hr;
  return RegisterMediaTime(start, end);
}

HRESULT CRendererPosPassThru::RegisterMediaTime(LONGLONG startTime, LONGLONG endTime) {
  // Times and flag change together under the lock, so a reader cannot see a new start with an old
  // end.
  CAutoLock lock(&m_PositionLock);
  m_StartMedia = startTime;
  m_EndMedia = endTime;
  m_bReset = FALSE;
  return S_OK;
}

// The end time is optional, the start is not. Both are copied under the lock, so they come from
// the same registration even if the streaming thread registers another sample during the
// conversion.
HRESULT CRendererPosPassThru::GetMediaTime(LONGLONG* startTime, LONGLONG* endTime) {
  if (!startTime) return E_POINTER;
  LONGLONG start = 0;
  LONGLONG end = 0;
  {
    CAutoLock lock(&m_PositionLock);
    if (m_bReset) return E_FAIL;
    start = m_StartMedia;
    end = m_EndMedia;
  }
  // In the caller's time format (the peer converts; it is asked without our lock).
  HRESULT hr = ConvertTimeFormat(startTime, nullptr, start, &TIME_FORMAT_MEDIA_TIME);
  // The null target format means the format currently set on the peer. If this second conversion
  // fails the call fails, although *startTime has been written by then.
  if (endTime && SUCCEEDED(hr)) hr = ConvertTimeFormat(endTime, nullptr, end, &TIME_FORMAT_MEDIA_TIME);
  return hr;
}

HRESULT CRendererPosPassThru::ResetMediaTime() {
  CAutoLock lock(&m_PositionLock);
  m_StartMedia = 0;
  m_EndMedia = 0;
  // The flag, not the zeros, marks the times as unknown, because 0 is a valid position.
  m_bReset = TRUE;
  return S_OK;
}

HRESULT CRendererPosPassThru::EOS() {
  {
    CAutoLock lock(&m_PositionLock);
    // With no times registered there is nothing to move to the end, and the peer goes on
    // answering.
    if (m_bReset) return E_FAIL;
  }
  LONGLONG stop = 0;
  const HRESULT hr = GetStopPosition(&stop);
  if (FAILED(hr)) return hr;
  // The lock was dropped for the call to the peer. If ResetMediaTime ran meanwhile, m_bReset is
  // still TRUE and the stop time stored here is not reported.
  CAutoLock lock(&m_PositionLock);
  m_StartMedia = m_EndMedia = stop;
  return S_OK;
}

HRESULT CreatePosPassThru(IUnknown* outer, BOOL renderer, IPin* pin, IUnknown** passThru) {
  if (!passThru) return E_POINTER;
  *passThru = nullptr;
  // The constructors write only failures, so this must start as S_OK.
  HRESULT hr = S_OK;
  CPosPassThru* created = renderer ? new CRendererPosPassThru(L"Renderer position pass-through", outer, &hr, pin)
                                   : new CPosPassThru(L"Position pass-through", outer, &hr, pin);
  if (FAILED(hr)) {
    // No reference has been handed out yet, so the object is deleted directly.
    delete created;
    return hr;
  }
  *passThru = created->GetNonDelegatingUnknown();
  (*passThru)->AddRef();
  return S_OK;
}
