// Connection points: how an object's outgoing interface (its events) reaches
// the sinks its clients advise. ConnectionPoint is one outgoing interface of
// an object; ConnectionPointContainer answers for an object's connection
// points; Fire calls one DISPID on every advised sink, in Advise order.
#pragma once

#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "com/comptr.h"
#include "com/dispatch.h"
#include "com/unknown.h"

struct IConnectionPointContainer;
struct IConnectionPoint;

struct CONNECTDATA {
  IUnknown* pUnk;  // holds a reference when handed out
  DWORD dwCookie;
};

inline constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202);

ORVA_INTERFACE(IEnumConnections, "B196B287-BAB4-101A-B69C-00AA00341D07") : public IUnknown {
  virtual HRESULT Next(ULONG count, CONNECTDATA* connections, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnections** enumerator) = 0;
};

ORVA_INTERFACE(IEnumConnectionPoints, "B196B285-BAB4-101A-B69C-00AA00341D07") : public IUnknown {
  virtual HRESULT Next(ULONG count, IConnectionPoint** points, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumConnectionPoints** enumerator) = 0;
};

ORVA_INTERFACE(IConnectionPoint, "B196B286-BAB4-101A-B69C-00AA00341D07") : public IUnknown {
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
  // The sink must offer the outgoing interface (CONNECT_E_CANNOTCONNECT otherwise).
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  // CONNECT_E_NOCONNECTION for a cookie that is not advised.
  virtual HRESULT Unadvise(DWORD cookie) = 0;
  virtual HRESULT EnumConnections(IEnumConnections** enumerator) = 0;
};

ORVA_INTERFACE(IConnectionPointContainer, "B196B284-BAB4-101A-B69C-00AA00341D07") : public IUnknown {
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** enumerator) = 0;
  // CONNECT_E_NOCONNECTION for an interface the object has no point for.
  virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;
};

namespace com {

// One outgoing interface. It is part of its container's object: its
// reference count is the object's (`owner`, the object's controlling
// IUnknown). Any thread may advise, unadvise and fire: one mutex guards the
// sinks and is never held while a sink is called.
class ConnectionPoint final : public IConnectionPoint {
 public:
  ConnectionPoint(IUnknown* owner, IConnectionPointContainer* container, REFIID iid)
      : owner_(owner), container_(container), iid_(iid) {}
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return owner_->AddRef(); }
  ULONG Release() override { return owner_->Release(); }

  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT Unadvise(DWORD cookie) override;
  HRESULT EnumConnections(IEnumConnections** enumerator) override;

  // Invokes `dispid` as a method on every sink, the sinks advised first
  // first; `args` in the order the method declares them. Sinks that fail do
  // not stop the others; the first failure is returned.
  HRESULT Fire(DISPID dispid, std::span<const VARIANT> args = {});

 private:
  struct Sink {
    CComPtr<IUnknown> unknown;
    DWORD cookie;
  };
  std::vector<Sink> Sinks();

  IUnknown* const owner_;
  IConnectionPointContainer* const container_;
  const IID iid_;
  std::mutex lock_;
  std::vector<Sink> sinks_;  // in Advise order
  DWORD lastCookie_ = 0;
};

// IConnectionPointContainer over an object's connection points (not owned;
// they are members of the same object).
class ConnectionPointContainer : public IConnectionPointContainer {
 public:
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** enumerator) override;
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

 protected:
  explicit ConnectionPointContainer(std::vector<ConnectionPoint*> points) : points_(std::move(points)) {}

 private:
  const std::vector<ConnectionPoint*> points_;
};

}  // namespace com
