// The main dialog for the broadcast road's tests: signed in with an active
// event, a camera and a microphone listed; the sign-in and the event dialogs
// only counted.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_settings.h"
#include "common/registry_settings.h"
#include "desktop_fixture.h"
#include "dialog/main_template.h"
#include "ui/controls.h"
#include "ui/headless.h"

namespace desktoptest {

// The main dialog with the sign-in and the event dialogs recorded.
class BroadcastDialog : public tavoran::CMfcTestDlg {
 public:
  using tavoran::CMfcTestDlg::ApplyResizeToOutput;
  using tavoran::CMfcTestDlg::ApplyVideoSource;
  using tavoran::CMfcTestDlg::ListText;
  using tavoran::CMfcTestDlg::OnBnClickedBroadcast;
  int connects = 0;
  int newEvents = 0;

 protected:
  void OnBnClickedButtonConnect() override { ++connects; }
  void StartNewEvent() override { ++newEvents; }
};

// The engine reports one video and one audio device.
inline void ScriptDevices(const wchar_t* video, const wchar_t* audio) {
  fakeengine::ScriptResult(tavoran::dispid::kNumberOfVideoSources, DISPATCH_PROPERTYGET, CComVariant(1L));
  fakeengine::ScriptResult(tavoran::dispid::kGetVideoSource, DISPATCH_METHOD, CComVariant(video));
  fakeengine::ScriptResult(tavoran::dispid::kNumberOfAudioSources, DISPATCH_PROPERTYGET, CComVariant(1L));
  fakeengine::ScriptResult(tavoran::dispid::kGetAudioSource, DISPATCH_METHOD, CComVariant(audio));
}

inline void Select(HWND dialog, int id, const std::wstring& text) {
  LRESULT index = SendDlgItemMessageW(dialog, id, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                      reinterpret_cast<LPARAM>(text.c_str()));
  if (index == CB_ERR) {
    index = SendDlgItemMessageW(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  SendDlgItemMessageW(dialog, id, CB_SETCURSEL, index, 0);
}

// A list's new selection (also of a hidden list), as the dialog's code gets it from the list.
inline void PickEntry(HWND dialog, int id, LRESULT index) {
  SendDlgItemMessageW(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// A button press (a check box's state set first), as the dialog gets it.
inline void Press(HWND dialog, int id, std::optional<bool> checked = std::nullopt) {
  if (checked) CheckDlgButton(dialog, id, *checked ? BST_CHECKED : BST_UNCHECKED);
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

inline bool IsShown(HWND dialog, int id) {
  return (GetWindowLongPtrW(GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0;
}
inline bool IsEnabledControl(HWND dialog, int id) {
  return (GetWindowLongPtrW(GetDlgItem(dialog, id), GWL_STYLE) & WS_DISABLED) == 0;
}

class BroadcastTest : public DesktopTest {
 protected:
  void TearDown() override {
    dialog.reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, tavoran::kAppRegistryKey);
    DesktopTest::TearDown();
  }

  // The dialog signed in with an active event, a camera and a microphone listed (and selected).
  BroadcastDialog& Open() {
    ScriptDevices(L"Camera", L"Microphone");
    dialog = std::make_unique<BroadcastDialog>();
    EXPECT_TRUE(dialog->Create());
    ui::PumpWaitingMessages();
    window = dialog->m_hWnd;
    fakeengine::ScriptResult(tavoran::dispid::kNumberOfVideoSources, DISPATCH_PROPERTYGET, CComVariant(1L));
    dialog->Account().signedIn = true;
    dialog->Event().active = true;
    ui::HeadlessFrontEnd::Instance().ClearScript();
    return *dialog;
  }

  // The engine calls from the first one starting with `from` on.
  std::vector<std::wstring> CallsFrom(const std::wstring& from) {
    std::vector<std::wstring> calls = EngineCalls();
    const auto first = std::find_if(calls.begin(), calls.end(), [&](const auto& c) { return c.starts_with(from); });
    return {first, calls.end()};
  }

  bool Called(const std::wstring& call) {
    const std::vector<std::wstring> calls = EngineCalls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  void Broadcast() {
    fakeengine::Reset();
    fakeengine::ScriptResult(tavoran::dispid::kNumberOfVideoSources, DISPATCH_PROPERTYGET, CComVariant(1L));
    SendMessageW(window, WM_COMMAND, tavoran::id::kBroadcast, 0);
  }

  std::unique_ptr<BroadcastDialog> dialog;
  HWND window = nullptr;
};

}  // namespace desktoptest
