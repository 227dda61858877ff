/*
 * Lays out the sign-in dialog and moves its input into the caller's account record, without
 * contacting any server itself. OnInitDialog fills the name list from the history, and OnCommand
 * routes the buttons and boxes. The CastID, password and Remember Me are written together in
 * OnLogin just before the dialog ends with IDOK. The two advanced options take another path and
 * reach the record on each click.
 */
#include "dialog/login_dialog.h"

#include "app/app_settings.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/shell.h"
#include "winbase/text.h"

namespace tavoran {
namespace {

ui::DialogTemplate LoginTemplate() {
  ui::DialogTemplate t;
  t.caption = L"Login";
  t.cx = 250;
  t.cy = 170;
  constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
  constexpr DWORD kTab = kChild | WS_TABSTOP;
  t.items = {
      {2042, WC_STATICW, L"CastID:", 10, 12, 50, 10},
      {id::kLoginCastId, WC_COMBOBOXW, L"", 65, 10, 120, 80, kTab | CBS_DROPDOWN | ES_AUTOHSCROLL},
      {2043, WC_STATICW, L"Password:", 10, 30, 50, 10},
      {id::kLoginPassword, WC_EDITW, L"", 65, 28, 120, 12, kTab | ES_PASSWORD | ES_AUTOHSCROLL},
      {id::kLoginRememberMe, WC_BUTTONW, L"Remember Me", 65, 44, 120, 10, kTab | BS_AUTOCHECKBOX},
      {id::kLoginButton, WC_BUTTONW, L"Login", 192, 10, 50, 14, kTab | BS_DEFPUSHBUTTON},
      {id::kLoginCancel, WC_BUTTONW, L"Cancel", 192, 28, 50, 14, kTab | BS_PUSHBUTTON},
      {id::kLoginForgot, WC_BUTTONW, L"Forgot", 192, 46, 50, 14, kTab | BS_PUSHBUTTON},
      {-1, WC_STATICW, L"Don't have a Tavoran CastID account?", 10, 66, 175, 10},
      {-1, WC_STATICW, L"Sign up now and begin broadcasting instantly!", 10, 78, 175, 10},
      {id::kLoginSignUp, WC_BUTTONW, L"Sign Up", 192, 70, 50, 14, kTab | BS_PUSHBUTTON},
      {id::kLoginOffline, WC_BUTTONW, L"Offline Streaming", 10, 94, 100, 14, kChild | WS_DISABLED | BS_PUSHBUTTON},
      {-1, WC_BUTTONW, L"Advanced Options", 10, 114, 232, 48, kChild | BS_GROUPBOX},
      {id::kLoginPlainHttp, WC_BUTTONW, L"Use plain HTTP for connections (Unsecure)", 18, 128, 220, 10,
       kTab | BS_AUTOCHECKBOX},
      {id::kLoginCreateLog, WC_BUTTONW, L"Create Log File (Diagnostics)", 18, 144, 220, 10, kTab | BS_AUTOCHECKBOX},
  };
  return t;
}

}  // namespace

const wchar_t* AccountRecoveryPageUrl() {
  // The static string is converted once, on the first call, and lives until the program ends,
  // which keeps the returned pointer valid.
  static const std::wstring url = winbase::ToWide(TAVORAN_ACCOUNT_RECOVERY_PAGE_URL);
  return url.c_str();
}

const wchar_t* SignUpPageUrl() {
  static const std::wstring url = winbase::ToWide(TAVORAN_SIGN_UP_PAGE_URL);
  return url.c_str();
}

// Only a reference is kept, so the account record must outlive the dialog.
CLoginDialog::CLoginDialog(AccountInfo& account) : ui::Dialog(LoginTemplate()), account_(account) {}

bool CLoginDialog::Checked(int controlId) const { return IsDlgButtonChecked(m_hWnd, controlId) == BST_CHECKED; }

BOOL CLoginDialog::OnInitDialog() {
  HWND names = GetDlgItem(id::kLoginCastId);
  fillHistoryCombo(kHistoryUserKey, names);
  // Preselects the first history entry. With an empty history nothing can be selected, and OnLogin
  // then reads the edit part.
  SendMessageW(names, CB_SETCURSEL, 0, 0);
  SetFocus(GetDlgItem(id::kLoginButton));
  return FALSE;  // the focus is set
}

BOOL CLoginDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case id::kLoginButton: OnLogin(); return TRUE;
    // OnLogin is not run, so the CastID, password and Remember Me in the record stay as they were;
    // an option clicked earlier keeps its new value.
    case id::kLoginCancel: EndDialog(IDCANCEL); return TRUE;
    case id::kLoginForgot:
      ShellExecuteW(m_hWnd, L"open", AccountRecoveryPageUrl(), nullptr, nullptr, SW_SHOW);
      return TRUE;
    case id::kLoginSignUp: ShellExecuteW(m_hWnd, L"open", SignUpPageUrl(), nullptr, nullptr, SW_SHOW); return TRUE;
    // An auto check box has already switched its state when the click arrives, so reading it here
    // gives the new value.
    case id::kLoginPlainHttp: account_.usePlainHttp = Checked(id::kLoginPlainHttp); return TRUE;
    case id::kLoginCreateLog: account_.createLogFile = Checked(id::kLoginCreateLog); return TRUE;
    default: return ui::Dialog::OnCommand(wParam, lParam);
  }
}

// The CastID is the chosen name, or the typed one when none is chosen.
void CLoginDialog::OnLogin() {
  HWND names = GetDlgItem(id::kLoginCastId);
  // CB_ERR means that no list entry is selected. The two cases need different messages, because
  // the list text is fetched by index and the typed text from the window.
  const LRESULT chosen = SendMessageW(names, CB_GETCURSEL, 0, 0);
  // Holds 259 characters and the terminator. Longer typed text is cut by GetWindowTextW, but
  // CB_GETLBTEXT takes no buffer size, so a list entry's length is checked first; one of 260 or
  // more is not copied and the CastID becomes empty.
  wchar_t text[260] = {};
  if (chosen == CB_ERR) {
    GetWindowTextW(names, text, static_cast<int>(std::size(text)));
  } else if (SendMessageW(names, CB_GETLBTEXTLEN, chosen, 0) < static_cast<LRESULT>(std::size(text))) {
    SendMessageW(names, CB_GETLBTEXT, chosen, reinterpret_cast<LPARAM>(text));
  }
  account_.castId = text;
  const int length = GetWindowTextLengthW(GetDlgItem(id::kLoginPassword));
  // One extra place takes the terminator that GetWindowTextW writes, and the resize below removes
  // it: 8 characters need a buffer of 9 and end as a string of 8. An empty field gives an empty
  // string.
  std::wstring password(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(GetDlgItem(id::kLoginPassword), password.data(), length + 1);
  password.resize(static_cast<size_t>(length));
  account_.password = std::move(password);
  account_.rememberMe = Checked(id::kLoginRememberMe);
  // Comes last because the controls must still exist while their contents are read.
  EndDialog(IDOK);
}

}  // namespace tavoran
