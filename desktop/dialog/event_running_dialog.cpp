/*
 * Builds the dialog's layout in code and fills it when the window opens. The constructor only
 * stores the two texts, since the edits do not exist until OnInitDialog, which copies them in,
 * enlarges the resume button's font and focuses that button. The font then belongs to the dialog
 * object until its destructor.
 */
#include "dialog/event_running_dialog.h"

#include <utility>

#include "dialog/dialog_utils.h"
#include "ui/controls.h"
#include "ui/dialogs.h"

namespace tavoran {
namespace {

constexpr int kResumeFontHeight = 18;  // pixels

ui::DialogTemplate EventRunningTemplate() {
  ui::DialogTemplate t;
  t.caption = L"Live Event Already In Progress";
  t.cx = 240;
  t.cy = 112;
  // Read-only edits, unlike static texts, let the operator scroll through and copy a name wider
  // than the field.
  constexpr DWORD kReadOnly = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL;
  t.items = {
      {-1, WC_STATICW, L"The following event is currently active in your account:", 10, 8, 220, 10},
      {-1, WC_STATICW, L"Name/Title:", 10, 26, 45, 10},
      {id::kRunningEventName, WC_EDITW, L"", 60, 24, 170, 12, kReadOnly},
      {-1, WC_STATICW, L"Type:", 10, 42, 45, 10},
      {id::kRunningEventType, WC_EDITW, L"", 60, 40, 170, 12, kReadOnly},
      {-1, WC_STATICW, L"You must either resume or archive the event to continue.", 10, 60, 220, 10},
      {IDCANCEL, WC_BUTTONW, L"Resume Event", 10, 78, 105, 24, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
      {IDOK, WC_BUTTONW, L"Archive Event", 150, 84, 80, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
  };
  return t;
}

}  // namespace

CEventAlreadyRunningDialog::CEventAlreadyRunningDialog(std::wstring name, std::wstring type)
    : ui::Dialog(EventRunningTemplate()), name_(std::move(name)), type_(std::move(type)) {}

CEventAlreadyRunningDialog::~CEventAlreadyRunningDialog() {
  // Still null when the dialog was never opened or the font could not be created.
  if (resumeFont_) DeleteObject(resumeFont_);
}

BOOL CEventAlreadyRunningDialog::OnInitDialog() {
  SetDlgItemTextW(m_hWnd, id::kRunningEventName, name_.c_str());
  SetDlgItemTextW(m_hWnd, id::kRunningEventType, type_.c_str());
  // WM_SETFONT does not pass ownership to the button, so the handle is kept in a member and must
  // outlive the button's use of it.
  resumeFont_ = CreateBoldDialogFont(Template().fontName, kResumeFontHeight);
  SendDlgItemMessageW(m_hWnd, IDCANCEL, WM_SETFONT, reinterpret_cast<WPARAM>(resumeFont_), TRUE);
  SetFocus(GetDlgItem(IDCANCEL));
  return FALSE;  // the focus is set
}

}  // namespace tavoran
