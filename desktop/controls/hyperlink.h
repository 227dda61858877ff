// A static text control turned into a link: link colours (normal, visited,
// hover), underlined while the pointer is over it, a hand cursor, a tooltip
// with the address, and a click that opens the address with the desktop's
// handler (and may tell the parent with WM_XHYPERLINK_CLICKED). A failed
// open beeps and leaves the link unvisited; there is no fallback through a
// browser command line.
//
// Threads: the UI thread (the control's owner) only.
#pragma once

#include <string>

#include "ui/fonts.h"
#include "ui/paint.h"

namespace tavoran {

// The registered message sent to the parent on a click (control id, 0).
UINT WmXHyperlinkClicked();

class CXHyperLink {
 public:
  CXHyperLink() = default;
  ~CXHyperLink();
  CXHyperLink(const CXHyperLink&) = delete;
  CXHyperLink& operator=(const CXHyperLink&) = delete;

  // Binds the link to its dialog's static control (PreSubclassWindow).
  void SubclassDlgItem(int id, HWND dialog);
  void SetURL(const std::wstring& address) { m_strAddress = address; }
  // The dialog hands on the reflected notifications: WM_CTLCOLORSTATIC and STN_CLICKED.
  HBRUSH CtlColor(HDC dc);
  void OnClicked();
  // Opens an address: above 32 on success; an empty address counts as success (36).
  static int OpenLinkAddress(const std::wstring& address, int showCommand, bool newWindow);

  HWND m_hWnd = nullptr;
  HCURSOR m_hHandCursor = nullptr;
  COLORREF m_clrNormal = RGB(0, 0, 238);
  COLORREF m_clrVisited = RGB(85, 26, 139);
  COLORREF m_clrHover = RGB(255, 0, 0);
  COLORREF m_clrBack = static_cast<COLORREF>(-1);
  HBRUSH m_hBackBrush = nullptr;
  bool m_bHover = false;
  bool m_bWasVisited = false;
  int m_nUnderlineMode = -1;
  bool m_bFitToText = true;
  std::wstring m_strAddress;
  HFONT m_fontLinkUnderlined = nullptr;
  HFONT m_fontLinkPlain = nullptr;
  HWND m_tip = nullptr;
  UINT_PTR m_nHoverTimer = 100;
  bool m_bOpenOnClick = true;
  bool m_bNotifyOnClick = false;
  bool m_bShowTip = true;
  bool m_bUseNewVerb = false;

 private:
  static LRESULT SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void PreSubclassWindow();
  void MakeFonts();
  void FitToText();
  void OnMouseMove();
  void OnTimer();
  void SetFont(HFONT font);
  std::wstring Text() const;

  WNDPROC previousProc_ = nullptr;
};

}  // namespace tavoran
