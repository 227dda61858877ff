// What the hosting tests share: a dialog template with a slot for the engine
// control, the control's class made in this process, and calls by name.
#pragma once

#include <vector>

#include "com/builtin_classes.h"
#include "engine/control/engine_control.h"
#include "ui/dialogs.h"
#include "ui/dispatch_client.h"
#include "winbase/guid.h"

namespace enginetest {

inline constexpr int kSlotId = 1100;
// The control made in this process (the module's registration is another test's).
inline const com::ClassEntry kControlClass[] = {
    {engine::CLSID_RTMPActiveX, engine::kRTMPActiveXClassName, &engine::CTestDLG2::CreateInstance}};

inline INT_PTR HostProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

inline ui::DialogTemplate HostTemplate(const wchar_t* caption) {
  ui::DialogTemplate host{caption, 220, 160};
  host.items = {
      {kSlotId, winbase::GuidToString(engine::CLSID_RTMPActiveX), L"", 5, 5, 180, 130, WS_CHILD | WS_VISIBLE}};
  return host;
}

// Calls a member by name (its DISPID from GetIDsOfNames) as a container does.
inline CComVariant CallByName(IDispatch* control, const wchar_t* name, std::vector<CComVariant> arguments = {},
                              WORD flags = DISPATCH_METHOD) {
  std::wstring member = name;
  LPOLESTR names[] = {member.data()};
  DISPID id = DISPID_UNKNOWN;
  control->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  return ui::InvokeHelper(control, id, flags, std::move(arguments));
}

}  // namespace enginetest
