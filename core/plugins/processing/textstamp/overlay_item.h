// The overlay's records: an item (a text, a ticker or an image), the cached
// bitmap it is drawn from, and the lines a ticker shows. Plain data; the
// filter guards them with its receive lock.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "winbase/gdi.h"
#include "winbase/types.h"

namespace textstamp {

// Longest text and face name an item keeps (characters, without the terminator).
inline constexpr size_t kMaxTextLength = 1023;
inline constexpr size_t kMaxFaceNameLength = LF_FACESIZE - 1;
// skipColor with this top byte: no colour key.
inline constexpr DWORD kNoSkipColor = 0xFFFFFFFF;
// Text and image bitmaps larger than this are not made (the item draws nothing).
inline constexpr LONGLONG kMaxBitmapSide = 8192;
inline constexpr unsigned long long kMaxBitmapBytes = 128ull << 20;

inline bool FitsBitmapLimits(LONGLONG width, LONGLONG height, int bytesPerPixel) {
  return width > 0 && height > 0 && width <= kMaxBitmapSide && height <= kMaxBitmapSide &&
         static_cast<unsigned long long>(bytesPerPixel) * width * height <= kMaxBitmapBytes;
}

// The bitmap an item (or a ticker line) is blended from: rows in memory
// order, `stride` bytes apart. A text bitmap has 4 bytes per pixel, rows
// bottom first; an image bitmap the item's bytes per pixel and row order.
struct ItemRenderState {
  std::vector<BYTE> bitmap;  // empty: none
  int stride = 0;
  int width = 0;
  int height = 0;
  bool invalid = false;
  bool built = false;  // the bitmap was made or found impossible: not tried again until freed

  bool HasBitmap() const { return !bitmap.empty(); }
  void Free() { *this = ItemRenderState{}; }
};

// One line of a ticker file, with its own text and bitmap; `frames` counts
// the frames since it entered.
struct TickerLine {
  std::wstring text;
  ItemRenderState state;
  LONGLONG frames = 0;
};

struct OverlayItem {
  std::wstring text;  // a ticker's file name; empty for an image
  RECT rect{0, 0, 10, 10};
  RECT rememberedRect{0, 0, 10, 10};  // where UpdateImage shows new pixels
  LOGFONTW font{};
  double alpha = 1.0;
  COLORREF textColor = 0xFFFFFFFF;
  COLORREF backColor = 0;
  bool scrolling = false;
  double scrollSpeed = 0.0;
  bool usePixelAlpha = false;
  DWORD skipColor = kNoSkipColor;  // 0x00RRGGBB when a key is on
  bool isImage = false;
  std::vector<BYTE> pixels;  // the image's rows as the memory block they occupied
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes per stored row, >= 0
  int bytesPerPixel = 4;
  ItemRenderState renderState;         // of a text or an image
  std::deque<TickerLine> tickerLines;  // a ticker's queued lines, the first one showing
};

}  // namespace textstamp
