// What castctl's sinks of the control's host events share: the events'
// dispatch interface (no type information, no names) and their arguments as
// text. Each sink answers the events in its own Invoke.
//
// Threads: the control fires its events on the thread that pumps its window,
// castctl's main thread; no sink has a lock.
#pragma once

#include <string>

#include "com/cunknown.h"
#include "engine/control/rtmp_activex.h"

namespace castctl {

class HostEventSink : public CUnknown, public IRTMPActiveXEvents {
 public:
  explicit HostEventSink(const wchar_t* name) : CUnknown(name, nullptr) {}
  DECLARE_IUNKNOWN

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** typeInfo) override;
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
};

// Argument `index` of an event in declaration order, as text ("" for none or null).
std::wstring EventArgument(const DISPPARAMS& params, UINT index);

}  // namespace castctl
