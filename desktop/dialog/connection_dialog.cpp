/*
 * Builds the reconnect notice from a template in memory and reports the operator's wish to stop by
 * a posted message. The dialog neither stops the engine nor deletes itself; it only closes its
 * window.
 */
#include "dialog/connection_dialog.h"

#include "dialog/dialog_utils.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/fonts.h"

namespace tavoran {
namespace {

ui::DialogTemplate ConnectionTemplate() {
  ui::DialogTemplate t;
  t.caption = L"Connection Interrupted";
  t.cx = 220;
  t.cy = 80;
  t.items = {
      {id::kConnectionIcon, WC_STATICW, L"", 10, 10, 20, 20, WS_CHILD | WS_VISIBLE | SS_ICON},
      {-1, WC_STATICW, L"Your connection has been interrupted.  Please check your internet connection.", 40, 10, 170,
       20},
      {id::kConnectionReconnecting, WC_STATICW, L"Automatically attempting to reconnect...", 40, 34, 170, 10},
      {IDCANCEL, WC_BUTTONW, L"Stop Reconnecting", 130, 58, 80, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
  };
  return t;
}

}  // namespace

CConnectionInterruptedDialog::CConnectionInterruptedDialog(HWND parent)
    : ui::Dialog(ConnectionTemplate()), parent_(parent) {}

CConnectionInterruptedDialog::~CConnectionInterruptedDialog() {
  // The window goes first, since its label still uses the bold font deleted next.
  DestroyWindow();
  if (boldFont_) DeleteObject(boldFont_);
}

BOOL CConnectionInterruptedDialog::OnInitDialog() {
  // WM_SETFONT does not hand over ownership, so the font is kept for the destructor to delete.
  boldFont_ = CreateBoldDialogFont(Template().fontName);
  SendDlgItemMessageW(m_hWnd, id::kConnectionReconnecting, WM_SETFONT, reinterpret_cast<WPARAM>(boldFont_), TRUE);
  return TRUE;
}

void CConnectionInterruptedDialog::OnCancel() {
  // Posted, not sent, so this handler does not wait for the parent to act.
  PostMessageW(parent_, kConnectionStopRequest, 0, 0);
  DestroyWindow();
}

}  // namespace tavoran
