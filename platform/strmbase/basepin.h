// CBasePin: the base of every pin. It negotiates connections (Connect tries
// the given type, or the types of both pins in turn, until the receiving pin
// accepts one), keeps the connection and its media type, and forwards its
// reference count to the owning filter, which owns the pin.
//
// Locks: connection changes run under the filter lock (m_pLock).
#pragma once

#include <atomic>

#include "com/cunknown.h"
#include "strmbase/critsec.h"
#include "strmbase/mtype.h"
#include "strmbase/reftime.h"
#include "strmbase/stream_interfaces.h"

class CBaseFilter;

class CBasePin : public CUnknown, public IPin, public IQualityControl {
 public:
  CBasePin(const wchar_t* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR name,
           PIN_DIRECTION direction);
  ~CBasePin() override;
  DECLARE_IUNKNOWN

  // IPin and IQualityControl.
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  // The filter's count: a pin lives as long as its filter.
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;

  // IPin
  HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  // VFW_E_NOT_STOPPED unless the filter is stopped; S_FALSE when not connected.
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT QueryPinInfo(PIN_INFO* info) override;
  HRESULT QueryDirection(PIN_DIRECTION* direction) override;
  // The pin's name, CoTaskMemAlloc'ed.
  HRESULT QueryId(LPWSTR* id) override;
  // CheckMediaType mapped to S_OK or S_FALSE.
  HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT EnumMediaTypes(IEnumMediaTypes** enumerator) override;
  HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT EndOfStream() override;
  HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

  // IQualityControl
  HRESULT Notify(IBaseFilter* sender, Quality q) override;
  HRESULT SetSink(IQualityControl* sink) override;

  BOOL IsConnected() const { return m_Connected != nullptr; }
  IPin* GetConnected() const { return m_Connected; }
  BOOL IsStopped() const;
  // Changes when the list of types GetMediaType offers changes.
  virtual LONG GetMediaTypeVersion();
  void IncrementTypeVersion();

  // Called by the filter when it leaves or enters the stopped state and when it runs.
  virtual HRESULT Active();
  virtual HRESULT Inactive();
  virtual HRESULT Run(REFERENCE_TIME tStart);

  // S_OK when the pin accepts the type; anything else refuses it.
  virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
  virtual HRESULT SetMediaType(const CMediaType* type);
  // Checks the other pin (opposite direction); called before every attempt.
  virtual HRESULT CheckConnect(IPin* pin);
  // Undoes what CheckConnect, SetMediaType and CompleteConnect set up.
  virtual HRESULT BreakConnect();
  virtual HRESULT CompleteConnect(IPin* receivePin);
  // The type at `position`: S_OK, VFW_S_NO_MORE_ITEMS past the end.
  virtual HRESULT GetMediaType(int position, CMediaType* type);

  REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
  REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
  double CurrentRate() const { return m_dRate; }
  LPWSTR Name() const { return m_pName; }
  void SetReconnectWhenActive(bool canReconnect) { m_bCanReconnectWhenActive = canReconnect; }
  bool CanReconnectWhenActive() const { return m_bCanReconnectWhenActive; }

 protected:
  HRESULT DisconnectInternal();
  // Connects with exactly this type, or undoes everything.
  HRESULT AttemptConnection(IPin* receivePin, const CMediaType* type);
  // Tries each type of the enumerator that matches the partial type.
  HRESULT TryMediaTypes(IPin* receivePin, const CMediaType* partial, IEnumMediaTypes* types);
  // Tries the receiving pin's types, then this pin's (or the other way round).
  HRESULT AgreeMediaType(IPin* receivePin, const CMediaType* partial);

  WCHAR* m_pName = nullptr;
  IPin* m_Connected = nullptr;  // referenced
  PIN_DIRECTION m_dir;
  CCritSec* m_pLock;
  std::atomic<bool> m_bRunTimeError{false};
  bool m_bCanReconnectWhenActive = false;
  bool m_bTryMyTypesFirst = false;
  CBaseFilter* m_pFilter;
  IQualityControl* m_pQSink = nullptr;  // not referenced
  std::atomic<LONG> m_TypeVersion{1};
  CMediaType m_mt;  // the connection's type
  CRefTime m_tStart;
  CRefTime m_tStop = MAX_TIME;
  double m_dRate = 1.0;
};
