/*
 * Carries out both ends of a pin connection and supplies default answers for the hooks that
 * derived pins override. On the connecting side, Connect goes through AgreeMediaType and usually
 * TryMediaTypes to AttemptConnection, which calls ReceiveConnection on the other pin. Each side
 * checks the peer, checks the type, stores the peer in m_Connected, sets the type and then calls
 * CompleteConnect. A failure on the way is rolled back through BreakConnect, and a non-null
 * m_Connected is what marks a pin as connected.
 */
#include "strmbase/basepin.h"

#include <cwchar>

#include "com/taskmem.h"
#include "strmbase/basefilter.h"
#include "strmbase/enummediatypes.h"

namespace {

// A refusal of a type that says no more than "no" becomes the specific code.
HRESULT TypeRefusal(HRESULT hr) {
  // Success codes are included because CheckMediaType accepts with S_OK alone. An S_FALSE passed
  // on unchanged would look like a successful connection, so it becomes VFW_E_TYPE_NOT_ACCEPTED,
  // while E_OUTOFMEMORY is returned as it is.
  return (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
}

// Whether a failure says more than that a type was refused.
bool IsSpecificFailure(HRESULT hr) { return hr != E_FAIL && hr != E_INVALIDARG && hr != VFW_E_TYPE_NOT_ACCEPTED; }

}  // namespace

CBasePin::CBasePin(const wchar_t* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT*, LPCWSTR name,
                   PIN_DIRECTION direction)
    : CUnknown(objectName, nullptr), m_dir(direction), m_pLock(lock), m_pFilter(filter) {
  if (name) {
    const std::size_t length = std::wcslen(name);
    m_pName = new WCHAR[length + 1];
    std::wmemcpy(m_pName, name, length + 1);
  }
}

CBasePin::~CBasePin() {
  // A pin is destroyed with its filter, when nothing references either.
  if (m_Connected) m_Connected->Release();
  delete[] m_pName;
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IPin) return GetInterface(static_cast<IPin*>(this), object);
  if (iid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

// The count lives in the filter, so a client holding just this pin keeps the filter alive as well.
ULONG CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }

ULONG CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

HRESULT CBasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
  if (!receivePin) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
  const HRESULT hr = AgreeMediaType(receivePin, static_cast<const CMediaType*>(type));
  if (FAILED(hr)) {
    // AttemptConnection has already called BreakConnect for an attempt that failed, so this can be
    // a repeat. Overrides have to tolerate being called several times, and with nothing set up.
    BreakConnect();
    return hr;
  }
  return S_OK;
}

HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  if (!connector || !type) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(connector);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  const auto* mediaType = static_cast<const CMediaType*>(type);
  hr = CheckMediaType(mediaType);
  if (hr != S_OK) {
    BreakConnect();
    return TypeRefusal(hr);
  }
  // The peer is stored before SetMediaType and CompleteConnect so that overrides of either can
  // already use m_Connected.
  m_Connected = connector;
  m_Connected->AddRef();
  hr = SetMediaType(mediaType);
  if (SUCCEEDED(hr)) {
    hr = CompleteConnect(connector);
    if (SUCCEEDED(hr)) return S_OK;
  }
  // The peer is dropped before BreakConnect here, whereas DisconnectInternal and AttemptConnection
  // call BreakConnect first. An override therefore cannot count on m_Connected being set.
  m_Connected->Release();
  m_Connected = nullptr;
  BreakConnect();
  return hr;
}

HRESULT CBasePin::Disconnect() {
  CAutoLock lock(m_pLock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  return DisconnectInternal();
}

HRESULT CBasePin::DisconnectInternal() {
  if (!m_Connected) return S_FALSE;
  const HRESULT hr = BreakConnect();
  // If BreakConnect fails, the pin stays connected and keeps its reference to the peer.
  if (FAILED(hr)) return hr;
  m_Connected->Release();
  m_Connected = nullptr;
  return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  IPin* connected = m_Connected;
  *pin = connected;
  if (!connected) return VFW_E_NOT_CONNECTED;
  connected->AddRef();
  return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (!IsConnected()) {
    // The caller's structure is initialised even on failure, so it holds no leftover contents.
    static_cast<CMediaType*>(type)->InitMediaType();
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(type, &m_mt);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = m_pFilter;
  // The filter pointer is handed out with a reference that the caller must release.
  if (m_pFilter) m_pFilter->AddRef();
  info->achName[0] = L'\0';
  if (m_pName) {
    std::wcsncpy(info->achName, m_pName, MAX_PIN_NAME - 1);
    info->achName[MAX_PIN_NAME - 1] = L'\0';
  }
  info->dir = m_dir;
  return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* direction) {
  if (!direction) return E_POINTER;
  *direction = m_dir;
  return S_OK;
}

HRESULT CBasePin::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  const wchar_t* name = m_pName ? m_pName : L"";
  const std::size_t length = std::wcslen(name);
  *id = static_cast<LPWSTR>(CoTaskMemAlloc((length + 1) * sizeof(WCHAR)));
  if (!*id) return E_OUTOFMEMORY;
  std::wmemcpy(*id, name, length + 1);
  return S_OK;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  const HRESULT hr = CheckMediaType(static_cast<const CMediaType*>(type));
  return FAILED(hr) ? S_FALSE : hr;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = new CEnumMediaTypes(this, nullptr);
  return S_OK;
}

HRESULT CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

HRESULT CBasePin::EndOfStream() { return S_OK; }

HRESULT CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  m_tStart = tStart;
  m_tStop = tStop;
  m_dRate = dRate;
  return S_OK;
}

HRESULT CBasePin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

HRESULT CBasePin::SetSink(IQualityControl* sink) {
  CAutoLock lock(m_pLock);
  m_pQSink = sink;
  return S_OK;
}

BOOL CBasePin::IsStopped() const { return m_pFilter->m_State == State_Stopped; }

LONG CBasePin::GetMediaTypeVersion() { return m_TypeVersion; }

void CBasePin::IncrementTypeVersion() { ++m_TypeVersion; }

HRESULT CBasePin::Active() { return S_OK; }

HRESULT CBasePin::Inactive() {
  // Clears the error mark when streaming ends, so it does not carry over into the next activation.
  m_bRunTimeError = false;
  return S_OK;
}

HRESULT CBasePin::Run(REFERENCE_TIME) { return S_OK; }

// Stores the type in m_mt, which ConnectionMediaType later copies out. An override that skips this
// base call leaves m_mt unchanged.
HRESULT CBasePin::SetMediaType(const CMediaType* type) { return m_mt.Set(*type); }

HRESULT CBasePin::CheckConnect(IPin* pin) {
  PIN_DIRECTION direction = PINDIR_INPUT;
  const HRESULT hr = pin->QueryDirection(&direction);
  if (FAILED(hr)) return hr;
  // Two outputs or two inputs cannot be joined, so equal directions are refused.
  return direction == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }

HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }

// A derived pin that offers types of its own must override this, as the default has none to give.
HRESULT CBasePin::GetMediaType(int, CMediaType*) { return E_UNEXPECTED; }

HRESULT CBasePin::AttemptConnection(IPin* receivePin, const CMediaType* type) {
  HRESULT hr = CheckConnect(receivePin);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  hr = CheckMediaType(type);
  if (hr == S_OK) {
    // Look connected already: ReceiveConnection may call back into this pin.
    m_Connected = receivePin;
    m_Connected->AddRef();
    hr = SetMediaType(type);
    if (SUCCEEDED(hr)) {
      hr = receivePin->ReceiveConnection(this, type);
      if (SUCCEEDED(hr)) {
        hr = CompleteConnect(receivePin);
        if (SUCCEEDED(hr)) return hr;
        // The other pin has already accepted and holds a reference to this one, so it must be told
        // to let go when the local CompleteConnect fails.
        receivePin->Disconnect();
      }
    }
  } else {
    hr = TypeRefusal(hr);
  }
  BreakConnect();
  // After a refused type m_Connected was never set, so there may be nothing to release.
  if (m_Connected) {
    m_Connected->Release();
    m_Connected = nullptr;
  }
  return hr;
}

HRESULT CBasePin::TryMediaTypes(IPin* receivePin, const CMediaType* partial, IEnumMediaTypes* types) {
  HRESULT hr = types->Reset();
  if (FAILED(hr)) return hr;
  HRESULT failure = S_OK;  // the first specific failure, if any
  for (;;) {
    AM_MEDIA_TYPE* next = nullptr;
    ULONG fetched = 0;
    // The end of the list and an enumerator error are treated alike. If the attempts gave E_FAIL,
    // VFW_E_NO_TRANSPORT and E_FAIL, the caller gets VFW_E_NO_TRANSPORT, because it says more than
    // that a type was refused.
    if (types->Next(1, &next, &fetched) != S_OK || !next) {
      DeleteMediaType(next);
      return failure == S_OK ? VFW_E_NO_ACCEPTABLE_TYPES : failure;
    }
    const auto* type = static_cast<const CMediaType*>(next);
    if (!partial || type->MatchesPartial(partial)) {
      hr = AttemptConnection(receivePin, type);
      // SUCCEEDED(failure) holds only until a first specific failure is stored, so later ones do
      // not replace it.
      if (FAILED(hr) && SUCCEEDED(failure) && IsSpecificFailure(hr)) failure = hr;
    } else {
      hr = VFW_E_NO_ACCEPTABLE_TYPES;
    }
    // The type is freed only after the attempt, which uses it throughout.
    DeleteMediaType(next);
    if (SUCCEEDED(hr)) return hr;
  }
}

HRESULT CBasePin::AgreeMediaType(IPin* receivePin, const CMediaType* partial) {
  // A fully specified type is the only one allowed.
  if (partial && !partial->IsPartiallySpecified()) return AttemptConnection(receivePin, partial);
  HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
  for (int i = 0; i < 2; ++i) {
    // The flag converts to 0 or 1 and picks the pass that uses the receiver's list. When it is
    // false, pass 0 takes the receiver's types and pass 1 this pin's; when it is true, pass 0
    // takes this pin's types and pass 1 the receiver's.
    const bool receiverTypes = i == static_cast<int>(m_bTryMyTypesFirst);
    IEnumMediaTypes* types = nullptr;
    HRESULT hr = receiverTypes ? receivePin->EnumMediaTypes(&types) : EnumMediaTypes(&types);
    // A pin that cannot list its types does not end the search, since the other pin's list may
    // still hold a match.
    if (FAILED(hr) || !types) continue;
    hr = TryMediaTypes(receivePin, partial, types);
    types->Release();
    if (SUCCEEDED(hr)) return S_OK;
    if (IsSpecificFailure(hr)) failure = hr;
  }
  return failure;
}
