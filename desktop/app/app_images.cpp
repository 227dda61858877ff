/*
 * Draws each picture from plain filled rectangles on a new bitmap selected into a temporary memory
 * DC. LoadAppImage sets the size, picks the drawing by id and hands the bitmap to the caller.
 */
#include "app/app_images.h"

namespace tavoran {
namespace {

void Fill(HDC dc, RECT rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

// An arrow of stacked bars, pointing up or down.
void DrawArrow(HDC dc, int size, bool up) {
  // Row r is a bar 2r + 1 pixels wide. At size 16 the up arrow runs from y 4 (1 pixel) to y 11 (15
  // pixels); the down arrow has its tip at y 11 and widens upwards.
  for (int row = 0; row < size / 2; ++row) {
    const int y = up ? size / 4 + row : size * 3 / 4 - row - 1;
    Fill(dc, RECT{size / 2 - row, y, size / 2 + row + 1, y + 1}, RGB(255, 255, 255));
  }
}

}  // namespace

HBITMAP LoadAppImage(int id, int size) {
  // Banners ignore the size; other pictures are square, 16 pixels when size is 0.
  const int width = id == kBitmapBannerLeft || id == kBitmapBannerRight ? 200 : (size ? size : 16);
  const int height = id == kBitmapBannerLeft || id == kBitmapBannerRight ? 24 : width;
  HBITMAP bitmap = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  switch (id) {
    case kIconProgram:
      bitmap = CreateCompatibleBitmap(dc, width, height);
      SelectObject(dc, bitmap);
      Fill(dc, RECT{0, 0, width, height}, RGB(45, 45, 45));
      Fill(dc, RECT{width / 4, height / 4, width * 3 / 4, height * 3 / 4}, RGB(220, 30, 30));
      break;
    case kBitmapBannerLeft:
    case kBitmapBannerRight:
      bitmap = CreateCompatibleBitmap(dc, width, height);
      SelectObject(dc, bitmap);
      Fill(dc, RECT{0, 0, width, height}, RGB(45, 45, 45));
      Fill(dc, RECT{0, height - 3, width, height}, id == kBitmapBannerLeft ? RGB(220, 30, 30) : RGB(75, 75, 75));
      break;
    case kBitmapMoveDown:
    case kBitmapMoveUp:
      bitmap = CreateCompatibleBitmap(dc, width, height);
      SelectObject(dc, bitmap);
      Fill(dc, RECT{0, 0, width, height}, RGB(75, 75, 75));
      DrawArrow(dc, width, id == kBitmapMoveUp);
      break;
    default: break;
  }
  // This also releases the bitmap from the DC, so the caller can delete it.
  DeleteDC(dc);
  return bitmap;
}

}  // namespace tavoran
