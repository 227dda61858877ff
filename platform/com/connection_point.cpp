/*
 * Keeps the list of advised sinks for one outgoing interface and delivers events to them through
 * IDispatch. Advise and Unadvise change the list under the mutex, while Fire and EnumConnections
 * work on a copy taken by Sinks, so no sink is called with the lock held. The container searches
 * its fixed list of points by interface id. References handed out for a point count on the object
 * that owns it.
 */
#include "com/connection_point.h"

#include <algorithm>

#include "com/enumerator.h"

namespace com {
namespace {

struct ConnectionItems {
  using Item = CONNECTDATA;
  using Held = std::pair<CComPtr<IUnknown>, DWORD>;
  // The caller of Next gets its own reference, because CONNECTDATA holds a raw pointer and the
  // enumerator keeps the one in its item.
  static Item HandOut(const Held& held) {
    held.first->AddRef();
    return CONNECTDATA{held.first, held.second};
  }
};

using ConnectionEnumerator = CEnumerator<IEnumConnections, ConnectionItems>;
using PointEnumerator = CEnumerator<IEnumConnectionPoints, InterfaceItems<IConnectionPoint, CComPtr<IConnectionPoint>>>;

}  // namespace

HRESULT ConnectionPoint::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid != IID_IConnectionPoint && iid != IID_IUnknown) return E_NOINTERFACE;
  *object = static_cast<IConnectionPoint*>(this);
  AddRef();
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = iid_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return E_POINTER;
  *container = container_;
  container_->AddRef();
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!sink || !cookie) return E_POINTER;
  *cookie = 0;
  CComPtr<IUnknown> outgoing;
  // Asked before the lock is taken, since this runs the sink's own code. On failure the list is
  // unchanged and the cookie stays 0.
  if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&outgoing)))) return CONNECT_E_CANNOTCONNECT;
  std::lock_guard guard(lock_);
  *cookie = ++lastCookie_;
  sinks_.push_back(Sink{outgoing, *cookie});
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
  CComPtr<IUnknown> released;  // released after the lock is left
  std::lock_guard guard(lock_);
  auto sink = std::find_if(sinks_.begin(), sinks_.end(), [cookie](const Sink& s) { return s.cookie == cookie; });
  if (sink == sinks_.end()) return CONNECT_E_NOCONNECTION;
  // This second reference keeps the erase below from dropping the last one while the mutex is
  // held.
  released = sink->unknown;
  sinks_.erase(sink);
  return S_OK;
}

std::vector<ConnectionPoint::Sink> ConnectionPoint::Sinks() {
  std::lock_guard guard(lock_);
  return sinks_;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** enumerator) {
  std::vector<ConnectionItems::Held> items;
  for (const Sink& sink : Sinks()) items.emplace_back(sink.unknown, sink.cookie);
  return ConnectionEnumerator::Create(std::move(items), enumerator);
}

HRESULT ConnectionPoint::Fire(DISPID dispid, std::span<const VARIANT> args) {
  // DISPPARAMS carries the last argument first.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  HRESULT overall = S_OK;
  // The copy holds references, so a sink may unadvise itself or others during its call. A sink
  // removed meanwhile still gets this event.
  for (const Sink& sink : Sinks()) {
    CComPtr<IDispatch> dispatch;
    HRESULT hr = sink.unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    if (SUCCEEDED(hr)) hr = dispatch->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    // A sink without IDispatch counts as a failure too, and the loop goes on.
    if (FAILED(hr) && SUCCEEDED(overall)) overall = hr;
  }
  return overall;
}

HRESULT ConnectionPointContainer::EnumConnectionPoints(IEnumConnectionPoints** enumerator) {
  std::vector<CComPtr<IConnectionPoint>> items(points_.begin(), points_.end());
  return PointEnumerator::Create(std::move(items), enumerator);
}

HRESULT ConnectionPointContainer::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  for (ConnectionPoint* candidate : points_) {
    IID outgoing;
    candidate->GetConnectionInterface(&outgoing);
    if (outgoing != iid) continue;
    *point = candidate;
    candidate->AddRef();
    return S_OK;
  }
  return CONNECT_E_NOCONNECTION;
}

}  // namespace com
