// The sign-in dialog (template 143, modal): CastID from the name history or
// typed, password (hidden), Remember Me, the two advanced options, and links
// to the account recovery and sign-up pages. Login stores the CastID, the
// password (in memory only) and Remember Me into the account record; the two
// options change the record whenever their boxes are clicked.
#pragma once

#include "desktop/event_service/event_service_records.h"
#include "ui/dialog.h"

namespace tavoran {

namespace id {
inline constexpr int kLoginCastId = 2040, kLoginPassword = 2041, kLoginButton = 1008, kLoginCancel = 1009,
                     kLoginRememberMe = 2504, kLoginForgot = 1010, kLoginSignUp = 1012, kLoginOffline = 1011,
                     kLoginPlainHttp = 2505, kLoginCreateLog = 2508;
}

class CLoginDialog : public ui::Dialog {
 public:
  explicit CLoginDialog(AccountInfo& account);

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

 private:
  void OnLogin();
  bool Checked(int id) const;

  AccountInfo& account_;
};

// The pages the sign-in dialog links to (build settings).
const wchar_t* AccountRecoveryPageUrl();
const wchar_t* SignUpPageUrl();

}  // namespace tavoran
