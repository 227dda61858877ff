/*
 * Fills the About box and forwards the link's messages. OnInitDialog loads the icon, composes the
 * version line and binds m_link to its control; afterwards OnCommand passes clicks and OnMessage
 * passes colour requests on to it. Without these two the link would neither open nor show its
 * colours.
 */
#include "dialog/about_dialog.h"

#include <string>

#include "app/app_images.h"
#include "app/app_tables.h"

namespace tavoran {
namespace {

ui::DialogTemplate AboutTemplate() {
  ui::DialogTemplate t;
  t.caption = L"About Tavoran";
  t.cx = 235;
  t.cy = 93;
  t.items = {
      {id::kAboutIcon, WC_STATICW, L"", 11, 17, 20, 20, WS_CHILD | WS_VISIBLE | SS_ICON},
      {id::kAboutVersion, WC_STATICW, L"", 40, 17, 188, 10, WS_CHILD | WS_VISIBLE},
      {id::kAboutLink, WC_STATICW, AboutLinkUrl(), 40, 40, 188, 10, WS_CHILD | WS_VISIBLE},
      {IDOK, WC_BUTTONW, L"OK", 178, 72, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
  };
  return t;
}

}  // namespace

CAboutDlg::CAboutDlg() : ui::Dialog(AboutTemplate()) {}

CAboutDlg::~CAboutDlg() {
  // The static control only displays the image; the dialog owns it and deletes it here.
  if (icon_) DeleteObject(icon_);
}

BOOL CAboutDlg::OnInitDialog() {
  icon_ = LoadAppImage(kIconProgram, 32);
  SendDlgItemMessageW(m_hWnd, id::kAboutIcon, STM_SETICON, 0, reinterpret_cast<LPARAM>(icon_));
  const std::wstring version = std::wstring(kProductCaption) + L" - " + kVersionText;
  SetDlgItemTextW(m_hWnd, id::kAboutVersion, version.c_str());
  // No SetURL comes first, so the link takes its address from the control's text, which the
  // template set to AboutLinkUrl().
  m_link.SubclassDlgItem(id::kAboutLink, m_hWnd);
  return TRUE;
}

BOOL CAboutDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (LOWORD(wParam) == id::kAboutLink && HIWORD(wParam) == STN_CLICKED) {
    m_link.OnClicked();
    return TRUE;
  }
  return ui::Dialog::OnCommand(wParam, lParam);
}

LRESULT CAboutDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool* handled) {
  // Other static controls send this message too; the window comparison leaves them to the default
  // handling.
  if (message == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(lParam) == m_link.m_hWnd) {
    return reinterpret_cast<LRESULT>(m_link.CtlColor(reinterpret_cast<HDC>(wParam)));
  }
  *handled = false;
  return 0;
}

}  // namespace tavoran
