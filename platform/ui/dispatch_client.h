// Calling a hosted control and hearing its events: InvokeHelper calls a
// member by DISPID and raises a DispatchException carrying the EXCEPINFO
// (description, source, code) when the member fails; an EventSink connects
// to the control's event interface and runs a handler per DISPID on the
// thread that fires (a control fires on its window's thread).
#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "com/comptr.h"
#include "com/connection_point.h"
#include "com/dispatch.h"
#include "com/variant.h"

namespace ui {

class DispatchException : public std::runtime_error {
 public:
  DispatchException(HRESULT code, std::wstring description, std::wstring source);
  HRESULT m_scError;
  std::wstring m_strDescription;
  std::wstring m_strSource;
};

// Arguments in declaration order; DISPATCH_PROPERTYPUT passes the one value as the named put argument.
CComVariant InvokeHelper(IDispatch* object, DISPID id, WORD flags, std::vector<CComVariant> arguments = {});

class EventSink final : public IDispatch {
 public:
  using Handler = std::function<void(const std::vector<CComVariant>& arguments)>;  // declaration order

  explicit EventSink(IID events) : events_(events) {}
  ~EventSink();
  EventSink(const EventSink&) = delete;
  EventSink& operator=(const EventSink&) = delete;

  void On(DISPID id, Handler handler) { handlers_[id] = std::move(handler); }
  HRESULT Connect(IUnknown* source);
  void Disconnect();

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return 2; }  // owned by its creator, which disconnects before it goes
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override;

 private:
  const IID events_;
  std::map<DISPID, Handler> handlers_;
  CComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
};

}  // namespace ui
