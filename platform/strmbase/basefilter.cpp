/*
 * Implements the filter side of state changes, clock handling, pin lookup and graph membership by
 * walking the pins that GetPinCount and GetPin supply. A state change comes in through Pause, Run
 * or Stop, goes out to the connected pins, and is stored in m_State only afterwards. StreamTime
 * depends on a clock from SetSyncSource and the start time left by Run. JoinFilterGraph supplies
 * the graph and event sink, so NotifyEvent and ReconnectPin fail until it has been called with a
 * graph.
 */
#include "strmbase/basefilter.h"

#include <cwchar>

#include "com/taskmem.h"
#include "strmbase/basepin.h"
#include "strmbase/enumpins.h"
#include "strmbase/evcode.h"
#include "strmbase/factory.h"

CBaseFilter::CBaseFilter(const wchar_t* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid)
    : CUnknown(name, outer), m_clsid(clsid), m_pLock(lock) {}

CBaseFilter::CBaseFilter(const wchar_t* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid, HRESULT*)
    : CBaseFilter(name, outer, lock, clsid) {}

CBaseFilter::~CBaseFilter() {
  // The name is this object's own copy and the clock is counted, so both are given up here. The
  // graph and sink pointers hold no reference and must not be released.
  delete[] m_pName;
  if (m_pClock) m_pClock->Release();
}

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), object);
  if (iid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), object);
  if (iid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), object);
  if (iid == IID_IAMovieSetup) return GetInterface(static_cast<IAMovieSetup*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CBaseFilter::GetClassID(CLSID* classId) {
  if (!classId) return E_POINTER;
  *classId = m_clsid;
  return S_OK;
}

HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = m_State;
  return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* clock) {
  CAutoLock lock(m_pLock);
  // The new clock is referenced before the old one is released. If both are the same object and
  // this filter holds its last reference, the opposite order would destroy it before it is stored
  // again.
  if (clock) clock->AddRef();
  if (m_pClock) m_pClock->Release();
  m_pClock = clock;
  return S_OK;
}

HRESULT CBaseFilter::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  CAutoLock lock(m_pLock);
  // The reference is taken under the lock, so SetSyncSource cannot release the clock between the
  // test and the AddRef. Without a clock the caller gets null and S_OK.
  if (m_pClock) m_pClock->AddRef();
  *clock = m_pClock;
  return S_OK;
}

HRESULT CBaseFilter::Stop() {
  CAutoLock lock(m_pLock);
  HRESULT hr = S_OK;
  if (m_State != State_Stopped) {
    // Every pin is deactivated whatever the others answer, so Stop can bring
    // a graph back into step after a failure.
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      CBasePin* pin = GetPin(i);
      if (!pin) break;
      if (!pin->IsConnected()) continue;
      const HRESULT pinResult = pin->Inactive();
      if (FAILED(pinResult) && SUCCEEDED(hr)) hr = pinResult;
    }
  }
  // Reached even when a pin failed: the filter counts as stopped and hr only reports the first
  // failure. Until this line IsStopped stays false, so a pin's Inactive still sees the old state.
  m_State = State_Stopped;
  return hr;
}

HRESULT CBaseFilter::Pause() {
  CAutoLock lock(m_pLock);
  // Only the step out of stopped activates pins. From running to paused no pin is called, because
  // the pins are already active.
  if (m_State == State_Stopped) {
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      CBasePin* pin = GetPin(i);
      if (!pin) break;
      if (!pin->IsConnected()) continue;
      const HRESULT hr = pin->Active();
      if (FAILED(hr)) return hr;
    }
  }
  m_State = State_Paused;
  return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(m_pLock);
  // Streaming threads read the start time without the lock (StreamTime).
  std::atomic_ref<REFERENCE_TIME>(m_tStart.m_time).store(tStart);
  if (m_State == State_Stopped) {
    // Pause takes m_pLock again while Run holds it, so the lock has to be recursive. The call is
    // virtual, so a derived filter's Pause runs here too, and it leaves State_Paused, which lets
    // the block below run.
    const HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  // A second Run while running replaces the start time but does not call the pins again.
  if (m_State != State_Running) {
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      CBasePin* pin = GetPin(i);
      if (!pin) break;
      if (!pin->IsConnected()) continue;
      const HRESULT hr = pin->Run(tStart);
      if (FAILED(hr)) return hr;
    }
  }
  m_State = State_Running;
  return S_OK;
}

HRESULT CBaseFilter::StreamTime(CRefTime& streamTime) {
  // No filter lock: streaming threads ask while the filter lock may be held
  // by a state change waiting for them.
  if (!m_pClock) return VFW_E_NO_CLOCK;
  REFERENCE_TIME now = 0;
  const HRESULT hr = m_pClock->GetTime(&now);
  if (FAILED(hr)) return hr;
  // With the clock at 50,000,000 and a start time of 30,000,000 the result is 20,000,000, which is
  // two seconds in 100 ns units. Before the start time is reached the result is negative.
  streamTime = now - std::atomic_ref<REFERENCE_TIME>(m_tStart.m_time).load();
  return S_OK;
}

BOOL CBaseFilter::IsActive() {
  CAutoLock lock(m_pLock);
  return m_State == State_Paused || m_State == State_Running;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = new CEnumPins(this, nullptr);
  return S_OK;
}

HRESULT CBaseFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (!pin) return E_POINTER;
  *pin = nullptr;
  if (!id) return VFW_E_NOT_FOUND;
  CAutoLock lock(m_pLock);
  const int count = GetPinCount();
  for (int i = 0; i < count; ++i) {
    CBasePin* candidate = GetPin(i);
    if (!candidate) break;
    if (candidate->Name() && std::wcscmp(candidate->Name(), id) == 0) {
      *pin = candidate;
      // The pin forwards this count to the filter, so the caller's pin pointer keeps the whole
      // filter alive until it is released.
      candidate->AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  info->achName[0] = L'\0';
  if (m_pName) {
    // wcsncpy writes no terminator when the name fills the limit, so the last element is set by
    // hand and longer names are cut. The caller must release the graph pointer returned with the
    // name.
    std::wcsncpy(info->achName, m_pName, MAX_FILTER_NAME - 1);
    info->achName[MAX_FILTER_NAME - 1] = L'\0';
  }
  info->pGraph = m_pGraph;
  if (m_pGraph) m_pGraph->AddRef();
  return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  CAutoLock lock(m_pLock);
  m_pGraph = graph;
  m_pSink = nullptr;
  if (m_pGraph && SUCCEEDED(m_pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&m_pSink)))) {
    m_pSink->Release();  // the graph owns the filter: no reference back to it
  }
  // The old name goes first because a filter can join or leave repeatedly. A null name leaves
  // m_pName null, which QueryFilterInfo reports as an empty string.
  delete[] m_pName;
  m_pName = nullptr;
  if (name) {
    const std::size_t length = std::wcslen(name);
    m_pName = new WCHAR[length + 1];
    std::wmemcpy(m_pName, name, length + 1);
  }
  return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

HRESULT CBaseFilter::NotifyEvent(LONG eventCode, LONG_PTR param1, LONG_PTR param2) {
  IMediaEventSink* sink = m_pSink;  // one read: no lock on streaming threads
  if (!sink) return E_NOTIMPL;
  if (eventCode == EC_COMPLETE) param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
  return sink->Notify(eventCode, param1, param2);
}

HRESULT CBaseFilter::ReconnectPin(IPin* pin, const AM_MEDIA_TYPE* type) {
  if (!m_pGraph) return E_NOINTERFACE;
  IFilterGraph2* graph2 = nullptr;
  if (SUCCEEDED(m_pGraph->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void**>(&graph2)))) {
    // Once the graph offers IFilterGraph2 its answer is final, even a failure. The plain Reconnect
    // below has no type parameter, so the requested type is dropped there.
    const HRESULT hr = graph2->ReconnectEx(pin, type);
    graph2->Release();
    return hr;
  }
  return m_pGraph->Reconnect(pin);
}

LONG CBaseFilter::GetPinVersion() { return m_PinVersion; }

void CBaseFilter::IncrementPinVersion() { ++m_PinVersion; }

HRESULT CBaseFilter::Register() { return strmbase::RegisterFilterSetup(GetSetupData(), TRUE); }

HRESULT CBaseFilter::Unregister() { return strmbase::RegisterFilterSetup(GetSetupData(), FALSE); }
