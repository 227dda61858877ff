/*
 * Draws a level bar into a memory bitmap and copies it to the window on WM_PAINT. A value reaches
 * SetValue directly or as a posted message that WindowProc unpacks; UpdateMeter then redraws the
 * bitmap and invalidates the window, while a timer lowers the value between updates. WindowProc
 * finds its object through the window's user data, so SubclassWindow has to run before the meter
 * reacts to messages, and both the destructor and WM_DESTROY cut that tie.
 */
#include "controls/vu_meter.h"

#include "winbase/message.h"

namespace tavoran {
namespace {

// A value handed from another thread (wParam: the value).
constexpr UINT kMeterValueMessage = WM_APP + 0x40;

void FillSolid(HDC dc, const RECT& rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

// A COLORREF keeps red in bits 0 to 7, green in 8 to 15 and blue in 16 to 23, hence shifts of 0, 8
// and 16.
BYTE Channel(COLORREF colour, int shift) { return static_cast<BYTE>((colour >> shift) & 0xFF); }

}  // namespace

CVuMeterCtrl::~CVuMeterCtrl() {
  // With the user data cleared, a window that outlives the meter falls back to default handling
  // and does not reach a dead object.
  if (m_hWnd && IsWindow(m_hWnd)) SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
  if (m_dcMem) {
    // A bitmap cannot be deleted while selected into a device context, so the original one goes
    // back first.
    SelectObject(m_dcMem, m_pOldBitmap);
    DeleteDC(m_dcMem);
  }
  if (m_bmpMem) DeleteObject(m_bmpMem);
}

void CVuMeterCtrl::RegisterClass() {
  // A static local is initialised once even when several threads arrive together, which makes
  // repeated calls harmless.
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &CVuMeterCtrl::WindowProc;
    windowClass.lpszClassName = kVuMeterClass;
    RegisterClassExW(&windowClass);
    return true;
  }();
  (void)registered;
}

void CVuMeterCtrl::SubclassWindow(HWND window) {
  m_hWnd = window;
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  UpdateMeter();
}

void CVuMeterCtrl::PostValue(HWND meter, int value) {
  PostMessageW(meter, kMeterValueMessage, static_cast<WPARAM>(value), 0);
}

void CVuMeterCtrl::SetValue(int value) {
  m_nValue = value;
  // Without a window there is nothing to attach a timer to. Setting a timer that already runs
  // restarts its 100 ms, so steady new values hold off the fall-back.
  if (UpdateMeter() != 0) return;
  if (value != 0) {
    SetTimer(m_hWnd, kFallBackTimer, 100, nullptr);
  } else {
    KillTimer(m_hWnd, kFallBackTimer);
  }
}

LRESULT CVuMeterCtrl::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* meter = reinterpret_cast<CVuMeterCtrl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!meter) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case kMeterValueMessage: meter->SetValue(static_cast<int>(wParam)); return 0;
    case WM_TIMER:
      if (wParam == kFallBackTimer) meter->OnTimer(wParam);
      return 0;
    case WM_PAINT: meter->OnPaint(); return 0;
    case WM_SIZE: meter->OnSize(); return 0;
    case WM_DESTROY:
      KillTimer(window, kFallBackTimer);
      // The object may outlive its window; with m_hWnd null, later SetValue calls store the value
      // and draw nothing.
      meter->m_hWnd = nullptr;
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

void CVuMeterCtrl::OnTimer(UINT_PTR) {
  // 85 drops by 8 to 77, while 9 has a tenth of 0 and drops by 1. From 0 the next tick gives -1,
  // which is set back to 0 and ends the timer.
  const int step = m_nValue / 10;
  m_nValue -= step ? step : 1;
  if (m_nValue < 0) {
    m_nValue = 0;
    KillTimer(m_hWnd, kFallBackTimer);
  }
  UpdateMeter();
}

void CVuMeterCtrl::OnPaint() {
  PAINTSTRUCT paint{};
  // BeginPaint and EndPaint run even without an image, since they mark the area as painted;
  // otherwise Windows would keep sending WM_PAINT.
  HDC dc = BeginPaint(m_hWnd, &paint);
  if (m_dcMem) {
    RECT client{};
    GetClientRect(m_hWnd, &client);
    BitBlt(dc, 0, 0, client.right, client.bottom, m_dcMem, 0, 0, SRCCOPY);
  }
  EndPaint(m_hWnd, &paint);
}

void CVuMeterCtrl::OnSize() {
  if (!m_dcMem) return;
  SelectObject(m_dcMem, m_pOldBitmap);
  DeleteObject(m_bmpMem);
  RECT client{};
  GetClientRect(m_hWnd, &client);
  HDC dc = GetDC(m_hWnd);
  m_bmpMem = CreateCompatibleBitmap(dc, client.right, client.bottom);
  ReleaseDC(m_hWnd, dc);
  m_pOldBitmap = SelectObject(m_dcMem, m_bmpMem);
}

// High to low from the top of a vertical bar, low to high from the left of a horizontal one.
COLORREF CVuMeterCtrl::ColourAt(int coordinate, double scale) const {
  // Scale is pixels per colour step, so t runs from 0 to 255 along the bar. In a horizontal meter
  // 510 wide, scale is 2 and x = 255 gives t = 127: red rises to 127, green falls to 128.
  const int t = static_cast<int>(coordinate / scale);
  const COLORREF from = m_bVertical ? m_crHigh : m_crLow;
  const COLORREF to = m_bVertical ? m_crLow : m_crHigh;
  BYTE parts[3];
  for (int i = 0; i < 3; ++i) {
    const float start = Channel(from, i * 8);
    const float value = start + (static_cast<float>(Channel(to, i * 8)) - start) * static_cast<float>(t) / 255.0f;
    parts[i] = static_cast<BYTE>(static_cast<int>(value) & 0xFF);
  }
  return RGB(parts[0], parts[1], parts[2]);
}

void CVuMeterCtrl::FillBar(const RECT& inner, int end, double scale) {
  const int thickness = m_bVertical ? inner.right - inner.left : inner.bottom - inner.top;
  // Blocks repeat every two thirds of the bar's thickness, with 2 pixels of each pitch left dark:
  // thickness 16 gives pitch 11 and blocks of 9. The loops test pitch above 0 because a very thin
  // bar would otherwise never advance.
  const int pitch = MulDiv(thickness, 2, 3);
  if (m_bSmooth && m_bVertical) {
    for (int y = inner.bottom - 1; y >= end; --y)
      FillSolid(m_dcMem, RECT{inner.left, y, inner.right, y + 1}, ColourAt(y, scale));
  } else if (m_bSmooth) {
    for (int x = inner.left; x < end; ++x)
      FillSolid(m_dcMem, RECT{x, inner.top, x + 1, inner.bottom}, ColourAt(x, scale));
  } else if (m_bVertical) {
    for (int y = inner.bottom + 1; y > end && pitch > 0; y -= pitch) {
      FillSolid(m_dcMem, RECT{inner.left, y, inner.right, y + pitch - 2}, ColourAt(y, scale));
    }
  } else {
    for (int x = inner.left; x < end && pitch > 0; x += pitch) {
      FillSolid(m_dcMem, RECT{x, inner.top, x + pitch - 2, inner.bottom - 1}, ColourAt(x, scale));
    }
  }
}

int CVuMeterCtrl::UpdateMeter() {
  if (!m_hWnd || !IsWindow(m_hWnd)) return -1;
  RECT rect{};
  GetClientRect(m_hWnd, &rect);
  if (!m_dcMem) {
    HDC dc = GetDC(m_hWnd);
    m_dcMem = CreateCompatibleDC(dc);
    // The bitmap is made to match the window's context; a fresh memory context holds a monochrome
    // bitmap and would yield another without colours.
    m_bmpMem = CreateCompatibleBitmap(dc, rect.right, rect.bottom);
    ReleaseDC(m_hWnd, dc);
    m_pOldBitmap = SelectObject(m_dcMem, m_bmpMem);
  }
  const double scale = (m_bVertical ? rect.bottom - rect.top : rect.right - rect.left) / 255.0;
  ui::Draw3dRect(m_dcMem, rect, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
  const RECT inner{rect.left + 2, rect.top + 2, rect.right - 2, rect.bottom - 2};
  FillSolid(m_dcMem, inner, RGB(0, 0, 0));
  const int span = m_nMax - m_nMin;
  // Value 50 of 0 to 100 in an inner width of 196 ends the bar 98 pixels from the left. A value
  // above m_nMax puts the end past the inner edge.
  const int end = m_bVertical ? inner.bottom - MulDiv(m_nValue - m_nMin, inner.bottom - inner.top, span)
                              : inner.left + MulDiv(m_nValue - m_nMin, inner.right - inner.left, span);
  // Keeps blocks and oversized values off the frame. The clip must be lifted afterwards, or the
  // next call could not redraw the frame.
  IntersectClipRect(m_dcMem, inner.left, inner.top, inner.right, inner.bottom);
  FillBar(inner, end, scale);
  SelectClipRgn(m_dcMem, nullptr);
  InvalidateRect(m_hWnd, nullptr, TRUE);
  return 0;
}

}  // namespace tavoran
