// CBaseFilter: the base of every filter. It keeps the filter's state, clock,
// stream start time, name and graph, and drives its pins through state
// changes: Pause from stopped activates every connected pin, Stop
// deactivates them, Run tells them the start time. Derived filters supply
// their pins (GetPinCount, GetPin).
//
// Locks: state changes and pin-list access run under the filter lock that the
// derived filter hands in (m_pLock). The state is also read without the lock
// on streaming threads (IsStopped), so it is atomic.
#pragma once

#include <atomic>

#include "com/cunknown.h"
#include "strmbase/critsec.h"
#include "strmbase/graph_interfaces.h"
#include "strmbase/mapper.h"
#include "strmbase/reftime.h"
#include "strmbase/stream_interfaces.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
 public:
  CBaseFilter(const wchar_t* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid);
  CBaseFilter(const wchar_t* name, IUnknown* outer, CCritSec* lock, REFCLSID clsid, HRESULT* result);
  ~CBaseFilter() override;
  DECLARE_IUNKNOWN

  // IBaseFilter, IMediaFilter, IPersist and IAMovieSetup.
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // IPersist
  HRESULT GetClassID(CLSID* classId) override;

  // IMediaFilter
  HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;
  // Deactivates the connected pins (all of them, reporting the first failure).
  HRESULT Stop() override;
  // From stopped, activates the connected pins; the first failure is returned.
  HRESULT Pause() override;
  // Remembers the start time, pauses when stopped and tells the connected pins.
  HRESULT Run(REFERENCE_TIME tStart) override;

  // The clock's time minus the start time; VFW_E_NO_CLOCK without a clock.
  virtual HRESULT StreamTime(CRefTime& streamTime);
  BOOL IsActive();
  BOOL IsStopped() { return m_State == State_Stopped; }

  // IBaseFilter
  HRESULT EnumPins(IEnumPins** enumerator) override;
  // The pin whose name is `id`; VFW_E_NOT_FOUND when none.
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT QueryFilterInfo(FILTER_INFO* info) override;
  // The graph is not referenced (it owns the filter); a null graph leaves it.
  HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT QueryVendorInfo(LPWSTR* vendorInfo) override;

  // Raises a graph event; EC_COMPLETE carries this filter as its second parameter.
  // E_NOTIMPL when the filter is in no graph (or the graph takes no events).
  HRESULT NotifyEvent(LONG eventCode, LONG_PTR param1, LONG_PTR param2);
  IFilterGraph* GetFilterGraph() { return m_pGraph; }
  // Asks the graph to reconnect a pin (with a type when the graph supports it).
  HRESULT ReconnectPin(IPin* pin, const AM_MEDIA_TYPE* type);

  // Changes whenever the set of pins changes, so enumerators can tell.
  virtual LONG GetPinVersion();
  void IncrementPinVersion();
  virtual int GetPinCount() = 0;
  // The pin at `n` (not AddRef'ed), null outside 0 .. GetPinCount() - 1.
  virtual CBasePin* GetPin(int n) = 0;

  // IAMovieSetup: registers GetSetupData() with the filter mapper (S_FALSE without data).
  HRESULT Register() override;
  HRESULT Unregister() override;
  virtual const AMOVIESETUP_FILTER* GetSetupData() { return nullptr; }

 protected:
  friend class CBasePin;

  std::atomic<FILTER_STATE> m_State{State_Stopped};
  IReferenceClock* m_pClock = nullptr;  // referenced
  CRefTime m_tStart;                    // stream time zero on the clock
  CLSID m_clsid;
  CCritSec* m_pLock;
  WCHAR* m_pName = nullptr;
  IFilterGraph* m_pGraph = nullptr;     // not referenced
  IMediaEventSink* m_pSink = nullptr;   // the graph's; not referenced
  std::atomic<LONG> m_PinVersion{1};
};
