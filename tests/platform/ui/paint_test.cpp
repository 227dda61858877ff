// Custom drawing headless: what a window's paint handler draws (fills, a 3D
// frame, a clip rectangle, a bitmap copied from a memory context) is its
// surface's pixels.
#include "ui/paint.h"

#include <gtest/gtest.h>

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 200, 0);

LRESULT GaugeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return DefWindowProcW(window, message, wParam, lParam);
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  FillRect(dc, &paint.rcPaint, face);
  ui::Draw3dRect(dc, paint.rcPaint, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
  // The bar is drawn through a clip: nothing outside (5, 5)-(20, 15) changes.
  IntersectClipRect(dc, 5, 5, 20, 15);
  HBRUSH red = CreateSolidBrush(kRed);
  const RECT bar{0, 0, 40, 30};
  FillRect(dc, &bar, red);
  SelectClipRgn(dc, nullptr);
  // A 4 x 4 green square from a memory context, copied partly off the window's edge.
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP square = CreateCompatibleBitmap(dc, 4, 4);
  HGDIOBJ previous = SelectObject(memory, square);
  HBRUSH green = CreateSolidBrush(kGreen);
  const RECT all{0, 0, 4, 4};
  FillRect(memory, &all, green);
  BitBlt(dc, 30, 10, 4, 4, memory, 0, 0, SRCCOPY);
  BitBlt(dc, 38, 28, 4, 4, memory, 0, 0, SRCCOPY);  // 2 x 2 of it lands in the corner
  SelectObject(memory, previous);
  DeleteDC(memory);
  for (HGDIOBJ object : {static_cast<HGDIOBJ>(square), face, red, green}) EXPECT_TRUE(DeleteObject(object));
  EndPaint(window, &paint);
  return 0;
}

COLORREF At(const winbase::WindowFrame& frame, int x, int y) {
  const BYTE* p = &frame.pixels[(static_cast<size_t>(y) * frame.width + x) * 4];
  return RGB(p[2], p[1], p[0]);
}

TEST(PaintTest, WhatThePaintHandlerDrawsIsTheSurface) {
  const WNDCLASSEXW windowClass{
      sizeof(WNDCLASSEXW), 0,      &GaugeProc, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
      L"PaintTestGauge",   nullptr};
  RegisterClassExW(&windowClass);
  HWND window =
      CreateWindowExW(0, L"PaintTestGauge", L"", WS_VISIBLE, 0, 0, 40, 30, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(window);
  InvalidateRect(window, nullptr, TRUE);
  MSG message;
  while (PeekMessageW(&message, window, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  winbase::WindowFrame frame;
  ASSERT_TRUE(winbase::GetWindowFrame(window, &frame));
  ASSERT_EQ(frame.width, 40);
  ASSERT_EQ(frame.height, 30);
  struct Case {
    int x, y;
    COLORREF colour;
  };
  const Case cases[] = {
      {0, 0, RGB(255, 255, 255)},
      {39, 0, RGB(160, 160, 160)},  // the frame's corners
      {2, 20, RGB(240, 240, 240)},  // the face
      {5, 5, kRed},
      {19, 14, kRed},  // inside the clip
      {4, 5, RGB(240, 240, 240)},
      {20, 14, RGB(240, 240, 240)},  // just outside it
      {30, 10, kGreen},
      {33, 13, kGreen},
      {34, 13, RGB(240, 240, 240)},
      {38, 28, kGreen},
      {39, 29, kGreen},  // the copy over the frame's corner, cut at the edge
  };
  for (const Case& c : cases) EXPECT_EQ(At(frame, c.x, c.y), c.colour) << c.x << "," << c.y;
  DestroyWindow(window);
  UnregisterClassW(L"PaintTestGauge", nullptr);
}

TEST(PaintTest, MulDivRoundsAndRefusesWhatDoesNotFit) {
  struct Case {
    int value, numerator, denominator, result;
  };
  const Case cases[] = {{579, 7, 4, 1013}, {375, 14, 8, 656}, {5, 1, 2, 3},           {-5, 1, 2, -3},
                        {7, -1, 2, -4},    {1, 1, 0, -1},     {0x40000000, 4, 1, -1}, {0x40000000, 4, 2, -1}};
  for (const Case& c : cases) EXPECT_EQ(MulDiv(c.value, c.numerator, c.denominator), c.result) << c.value;
  int notAnObject = 0;
  EXPECT_FALSE(DeleteObject(&notAnObject));
  EXPECT_EQ(CreateCompatibleBitmap(nullptr, 0, 4), nullptr);
}

}  // namespace
