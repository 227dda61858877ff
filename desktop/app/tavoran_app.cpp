/*
 * Starts the program in a fixed order: common controls, sockets, COM, registration, the UI, then
 * the main dialog until it closes. A registration switch ends the run before startUi is called.
 */
#include "app/tavoran_app.h"

#include <cwctype>

#include "app/app_main_window.h"
#include "app/app_settings.h"
#include "app/auto_proxy.h"
#include "com/cocreate.h"
#include "dialog/main_dialog.h"
#include "ui/common_dialogs.h"
#include "winbase/socket.h"

namespace tavoran {
namespace {

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

}  // namespace

// The first match wins: "-RegServer" lowers to "regserver" and registers, while unknown arguments
// are passed over.
ClassLibrarySwitch FindClassLibrarySwitch(const std::vector<std::wstring>& arguments) {
  for (const std::wstring& argument : arguments) {
    if (argument.size() < 2 || (argument[0] != L'/' && argument[0] != L'-')) continue;
    const std::wstring name = Lower(argument.substr(1));
    if (name == L"register" || name == L"regserver") return ClassLibrarySwitch::kRegister;
    if (name == L"unregister" || name == L"unregserver") return ClassLibrarySwitch::kUnregister;
  }
  return ClassLibrarySwitch::kNone;
}

int CMfcTestApp::InitInstance(const std::vector<std::wstring>& arguments, const std::wstring& programPath,
                              const std::function<bool()>& startUi) {
  InitCommonControls();
  WSADATA sockets{};
  if (WSAStartup(0x0202, &sockets) != 0) {
    MessageBoxW(nullptr, kSocketsFailed, L"TCW4", MB_OK | MB_ICONERROR);
    return 1;
  }
  if (FAILED(CoInitialize(nullptr))) {
    MessageBoxW(nullptr, kOleFailed, L"TCW4", MB_OK | MB_ICONERROR);
    return 1;
  }
  m_pszRegistryKey = kCompanyRegistryKey;
  switch (FindClassLibrarySwitch(arguments)) {
    case ClassLibrarySwitch::kUnregister: UnregisterAutomationServer(); return 0;
    case ClassLibrarySwitch::kRegister: return SUCCEEDED(RegisterAutomationServer(programPath)) ? 0 : 1;
    case ClassLibrarySwitch::kNone: break;
  }
  // The result is ignored, so the program runs even if the registry cannot be written.
  RegisterAutomationServer(programPath);
  if (!startUi()) return 1;
  {
    // The inner block destroys the dialog before CoUninitialize, while COM is still up for
    // whatever it may release.
    CMfcTestDlg dialog(arguments);
    // Set before DoModal, so a proxy made while the dialog runs finds it, and cleared before the
    // dialog is destroyed.
    SetMainWindow(&dialog);
    dialog.DoModal();
    SetMainWindow(nullptr);
  }
  CoUninitialize();
  return 0;
}

}  // namespace tavoran
