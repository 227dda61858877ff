/*
 * Turns a static control into a clickable link by replacing its window procedure. SubclassDlgItem
 * enters the control in a map, installs SubclassProc and prepares address, fonts, size and
 * tooltip; from then on SubclassProc finds the link by its window and routes mouse and timer
 * messages to it. Hover starts with a mouse move and ends when a timer finds the pointer outside.
 * Colours and clicks come through the dialog, which has to call CtlColor and OnClicked. SetURL
 * must come before SubclassDlgItem for the tooltip to show its address.
 */
#include "controls/hyperlink.h"

#include <algorithm>
#include <map>

#include "ui/common_dialogs.h"
#include "ui/dialogs.h"
#include "ui/input.h"
#include "ui/shell.h"
#include "winbase/message.h"

namespace tavoran {
namespace {

constexpr int kStaticCentre = 0x1;         // SS_CENTER
constexpr int kStaticRight = 0x2;          // SS_RIGHT
constexpr int kStaticCentreImage = 0x200;  // SS_CENTERIMAGE

// The links by window, for the subclassing procedure (UI thread only).
std::map<HWND, CXHyperLink*>& Links() {
  // Allocated once and kept until the process ends, so a link destroyed during static destruction
  // still finds the map.
  static auto* links = new std::map<HWND, CXHyperLink*>;
  return *links;
}

HFONT CopyFont(const ui::FontInfo& font, bool underline) {
  LOGFONTW description{};
  // Points to pixels at 96 dpi; the added 36, half of 72, rounds to nearest. 8 points give (768 +
  // 36) / 72 = 11, and the minus sign asks for character height instead of cell height.
  description.lfHeight = -(font.pointSize * 96 + 36) / 72;
  description.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
  description.lfItalic = font.italic;
  description.lfUnderline = underline;
  // One place stays free for the terminating zero, which the zeroed structure supplies; a longer
  // face name is cut.
  const size_t length = std::min<size_t>(font.face.size(), LF_FACESIZE - 1);
  std::copy_n(font.face.begin(), length, description.lfFaceName);
  return CreateFontIndirectW(&description);
}

}  // namespace

UINT WmXHyperlinkClicked() {
  static const UINT message = RegisterWindowMessageW(L"WM_XHYPERLINK_CLICKED");
  return message;
}

CXHyperLink::~CXHyperLink() {
  if (m_hWnd) {
    KillTimer(m_hWnd, m_nHoverTimer);
    // The control may outlive the link, so its old procedure goes back before the map entry is
    // erased; a window already destroyed is left alone.
    if (IsWindow(m_hWnd) && previousProc_)
      SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousProc_));
    Links().erase(m_hWnd);
  }
  if (m_tip && IsWindow(m_tip)) DestroyWindow(m_tip);
  if (m_fontLinkUnderlined) DeleteObject(m_fontLinkUnderlined);
  if (m_fontLinkPlain) DeleteObject(m_fontLinkPlain);
  // A brush stored in m_hBackBrush belongs to the link and must not be deleted elsewhere.
  if (m_hBackBrush) DeleteObject(m_hBackBrush);
}

void CXHyperLink::SubclassDlgItem(int id, HWND dialog) {
  m_hWnd = GetDlgItem(dialog, id);
  if (!m_hWnd) return;
  // Entered before the procedure is swapped, so the first message reaching SubclassProc already
  // finds its link.
  Links()[m_hWnd] = this;
  previousProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CXHyperLink::SubclassProc)));
  PreSubclassWindow();
}

std::wstring CXHyperLink::Text() const {
  wchar_t text[1024] = {};
  GetWindowTextW(m_hWnd, text, 1024);
  return text;
}

void CXHyperLink::PreSubclassWindow() {
  // Without SS_NOTIFY a static control sends its parent no STN_CLICKED, and clicks would go
  // unnoticed.
  SetWindowLongPtrW(m_hWnd, GWL_STYLE, GetWindowLongPtrW(m_hWnd, GWL_STYLE) | SS_NOTIFY);
  // Without SetURL the control's own text becomes the address; a control without text gets the
  // address as its text further down.
  if (m_strAddress.empty()) m_strAddress = Text();
  MakeFonts();
  if (Text().empty()) {
    SetWindowTextW(m_hWnd, L"");
    SetWindowTextW(m_hWnd, m_strAddress.c_str());
  }
  FitToText();  // the front end shows the hand cursor over every link itself
  if (m_bShowTip) {
    m_tip = CreateWindowExW(0, TOOLTIPS_CLASSW, L"", 0, 0, 0, 0, 0, GetParent(m_hWnd), nullptr, nullptr, nullptr);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // TTF_IDISHWND makes uId a window handle, and TTF_SUBCLASS lets the tooltip watch that
    // window's mouse messages itself.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = GetParent(m_hWnd);
    tool.uId = reinterpret_cast<UINT_PTR>(m_hWnd);
    tool.lpszText = m_strAddress.data();
    SendMessageW(m_tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

void CXHyperLink::MakeFonts() {
  ui::FontInfo font;
  if (!ui::DescribeFont(reinterpret_cast<HFONT>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0)), &font)) {
    font = ui::FontInfo{L"MS Shell Dlg"};  // the default GUI font
  }
  m_fontLinkPlain = CopyFont(font, false);
  m_fontLinkUnderlined = CopyFont(font, true);
  SetFont(m_fontLinkPlain);
}

void CXHyperLink::SetFont(HFONT font) { SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE); }

// The control takes its text's size; the edge its alignment names stays.
void CXHyperLink::FitToText() {
  if (!m_hWnd || !m_bFitToText) return;
  // The two fonts differ only in the underline, so one measurement serves both and hovering needs
  // no new size.
  const SIZE text = ui::MeasureText(m_fontLinkUnderlined, Text());
  RECT place{}, parent{};
  GetWindowRect(m_hWnd, &place);
  GetWindowRect(GetParent(m_hWnd), &parent);
  place = RECT{place.left - parent.left, place.top - parent.top, place.right - parent.left, place.bottom - parent.top};
  const LONG_PTR style = GetWindowLongPtrW(m_hWnd, GWL_STYLE);
  int left = place.left, top = place.top;
  if (style & kStaticCentreImage) top = (place.top + place.bottom) / 2 - text.cy / 2;
  // With edges at 40 and 228 and a text 100 wide, centred text starts at 134 - 50 = 84,
  // right-aligned text at 228 - 100 = 128.
  if (style & kStaticCentre) {
    left = (place.left + place.right) / 2 - text.cx / 2;
  } else if (style & kStaticRight) {
    left = place.right - text.cx;
  }
  SetWindowPos(m_hWnd, nullptr, left, top, text.cx, text.cy, SWP_NOZORDER);
}

HBRUSH CXHyperLink::CtlColor(HDC dc) {
  SetTextColor(dc, m_bHover ? m_clrHover : (m_bWasVisited ? m_clrVisited : m_clrNormal));
  SetBkMode(dc, TRANSPARENT_MODE);
  if (!m_hBackBrush) return GetStockObject(NULL_BRUSH);  // hollow: the dialog's background shows
  SetBkColor(dc, m_clrBack);
  return m_hBackBrush;
}

void CXHyperLink::OnMouseMove() {
  // Mouse moves arrive in a stream; only the first of a hover switches the font and starts the
  // timer.
  if (m_bHover) return;
  m_bHover = true;
  if (m_nUnderlineMode == -1) SetFont(m_fontLinkUnderlined);
  InvalidateRect(m_hWnd, nullptr, TRUE);
  SetTimer(m_hWnd, m_nHoverTimer, 100, nullptr);
}

// Polls the pointer every 100 ms, because a pointer that has left sends this window no more mouse
// moves. The right and bottom edges count as outside.
void CXHyperLink::OnTimer() {
  POINT pointer{};
  GetCursorPos(&pointer);
  RECT place{};
  GetWindowRect(m_hWnd, &place);
  if (pointer.x >= place.left && pointer.x < place.right && pointer.y >= place.top && pointer.y < place.bottom) return;
  m_bHover = false;
  KillTimer(m_hWnd, m_nHoverTimer);
  if (m_nUnderlineMode != 1) SetFont(m_fontLinkPlain);
  InvalidateRect(m_hWnd, nullptr, TRUE);  // the underline's area too
}

void CXHyperLink::OnClicked() {
  m_bHover = false;
  // A link that does not open anything takes 33, the lowest value counted as success, and so turns
  // visited too.
  const int result = m_bOpenOnClick ? OpenLinkAddress(m_strAddress, SW_SHOW, m_bUseNewVerb) : 33;
  if (result > 32) {
    m_bWasVisited = true;
    InvalidateRect(m_hWnd, nullptr, TRUE);
  } else {
    MessageBeep(MB_ICONWARNING);
  }
  HWND parent = GetParent(m_hWnd);
  // The parent is told after a failed open as well; the message carries no result.
  if (m_bNotifyOnClick && parent && IsWindow(parent)) {
    SendMessageW(parent, WmXHyperlinkClicked(), static_cast<WPARAM>(GetDlgCtrlID(m_hWnd)), 0);
  }
}

int CXHyperLink::OpenLinkAddress(const std::wstring& address, int showCommand, bool newWindow) {
  if (address.empty()) return 36;
  const HINSTANCE result =
      ShellExecuteW(nullptr, newWindow ? L"new" : L"open", address.c_str(), nullptr, nullptr, showCommand);
  // The HINSTANCE from ShellExecuteW is a number, not a handle: above 32 for success, otherwise an
  // error code.
  return static_cast<int>(reinterpret_cast<intptr_t>(result));
}

LRESULT CXHyperLink::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto found = Links().find(window);
  if (found == Links().end()) return DefWindowProcW(window, message, wParam, lParam);
  CXHyperLink* link = found->second;
  switch (message) {
    case WM_MOUSEMOVE: link->OnMouseMove(); return 0;
    case WM_TIMER:
      if (wParam == link->m_nHoverTimer) {
        link->OnTimer();
        return 0;
      }
      break;
    case WM_SETCURSOR:
      if (link->m_hHandCursor) return TRUE;
      break;
    // Destruction stops the hover timer, then still goes on to the control's previous procedure.
    case WM_DESTROY: KillTimer(window, link->m_nHoverTimer); break;
    default: break;
  }
  return CallWindowProcW(link->previousProc_, window, message, wParam, lParam);
}

}  // namespace tavoran
