// A bar meter: a gradient bar (green at the low end, red at the high end),
// whole or in blocks, drawn into an off-screen bitmap that the window copies
// when it paints. Between new values the bar falls back by itself (timer 1,
// every 100 ms, by a tenth of its value, at least 1).
//
// Threads: everything runs on the UI thread (the meter's window's thread).
// Another thread hands a new value with PostValue, which posts it to the
// window, so the meter's value and bitmap are never shared between threads.
#pragma once

#include "ui/paint.h"

namespace tavoran {

inline constexpr const wchar_t* kVuMeterClass = L"OrvaVuMeter";
inline constexpr UINT_PTR kFallBackTimer = 1;

class CVuMeterCtrl {
 public:
  CVuMeterCtrl() = default;
  ~CVuMeterCtrl();
  CVuMeterCtrl(const CVuMeterCtrl&) = delete;
  CVuMeterCtrl& operator=(const CVuMeterCtrl&) = delete;

  // Registers the meter's window class (once; any thread).
  static void RegisterClass();
  // Binds the meter to its window (a window of kVuMeterClass) and draws it.
  void SubclassWindow(HWND window);
  // Hands a new value from any thread (posted to the window; nothing when it is gone).
  static void PostValue(HWND meter, int value);

  // Stores the value, draws it and starts (value above 0) or kills the fall-back timer.
  void SetValue(int value);
  // Draws the value into the off-screen image and invalidates the window: -1 without a window, else 0.
  int UpdateMeter();
  HWND GetSafeHwnd() const { return m_hWnd; }

  HWND m_hWnd = nullptr;
  HDC m_dcMem = nullptr;
  HBITMAP m_bmpMem = nullptr;
  HGDIOBJ m_pOldBitmap = nullptr;
  int m_nValue = 0;
  int m_nMin = 0;
  int m_nMax = 100;
  COLORREF m_crLow = RGB(0, 255, 0);
  COLORREF m_crHigh = RGB(255, 0, 0);
  bool m_bVertical = false;
  bool m_bSmooth = false;

 private:
  static LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void OnTimer(UINT_PTR id);
  void OnPaint();
  void OnSize();
  COLORREF ColourAt(int coordinate, double scale) const;
  void FillBar(const RECT& inner, int end, double scale);
};

}  // namespace tavoran
