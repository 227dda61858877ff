/*
 * Draws a bitmap over a frame in place. BlendItem clips the bitmap to the frame, settles the
 * opacity factor and one row routine for the whole item, then runs that routine over the visible
 * rows. The row routines pass each colour channel through BlendChannel, so the fixed-point rule
 * stands in one place.
 */
#include "core/plugins/processing/textstamp/item_blend.h"

#include <algorithm>
#include <cstring>

namespace textstamp {
namespace {

inline DWORD ColourOf(const BYTE* pixel) { return pixel[0] | (pixel[1] << 8) | (static_cast<DWORD>(pixel[2]) << 16); }

// One row; the flags are template arguments so the inner loop carries no branches of them.
template <bool kKeyed, bool kPixelAlpha>
void BlendRow(BYTE* to, const BYTE* from, int pixels, int bytesPerPixel, int opacity, DWORD key) {
  for (int i = 0; i < pixels; ++i, to += 4, from += bytesPerPixel) {
    if constexpr (kKeyed) {
      // Skipped before any write, so even the frame's fourth byte stays; the source's fourth byte
      // takes no part in the comparison.
      if (ColourOf(from) == key) continue;
    }
    const int a = kPixelAlpha ? from[3] : 0;
    const int b = BlendChannel(from[0], to[0], opacity, a, kPixelAlpha);
    const int g = BlendChannel(from[1], to[1], opacity, a, kPixelAlpha);
    const int r = BlendChannel(from[2], to[2], opacity, a, kPixelAlpha);
    const DWORD value = static_cast<DWORD>(r << 16 | g << 8 | b);
    std::memcpy(to, &value, 4);
  }
}

using RowBlender = void (*)(BYTE*, const BYTE*, int, int, int, DWORD);

RowBlender BlenderFor(bool keyed, bool pixelAlpha) {
  if (keyed) return pixelAlpha ? BlendRow<true, true> : BlendRow<true, false>;
  return pixelAlpha ? BlendRow<false, true> : BlendRow<false, false>;
}

}  // namespace

int OpacityFactor(double alpha) { return std::clamp(static_cast<int>(alpha * 256), 0, 256); }

// With s = 200, t = 100 and opacity 128 the difference 100 becomes 50 and the result 150; a pixel
// alpha of 128 halves it again to 125. For bytes and an opacity of 0 to 256 the result stays
// between t and s, so the packed channels cannot spill into each other.
int BlendChannel(int s, int t, int opacity, int pixelAlpha, bool usePixelAlpha) {
  int d = ((s - t) * opacity) >> 8;
  if (usePixelAlpha) d = (d * pixelAlpha) >> 8;
  return t + d;
}

void BlendItem(const FrameView& frame, const BitmapView& bitmap, LONG x, LONG y, const BlendOptions& options) {
  // The ends are computed in 64 bits, since x + width can exceed a LONG.
  const LONGLONG x0 = std::max<LONGLONG>(x, 0);
  const LONGLONG x1 = std::min<LONGLONG>(static_cast<LONGLONG>(x) + bitmap.width, WidthOf(frame));
  const LONGLONG y0 = std::max<LONGLONG>(y, 0);
  const LONGLONG y1 = std::min<LONGLONG>(static_cast<LONGLONG>(y) + bitmap.height, frame.height);
  if (x0 >= x1 || y0 >= y1) return;
  const bool pixelAlpha = options.usePixelAlpha && bitmap.bytesPerPixel == 4;
  const RowBlender blend = BlenderFor(options.keyed, pixelAlpha);
  const int opacity = OpacityFactor(options.alpha);
  const int pixels = static_cast<int>(x1 - x0);
  for (LONGLONG row = y0; row < y1; ++row) {
    BYTE* to = frame.data + row * frame.pitch + x0 * 4;
    // Clipped pixels are skipped in the source too: x = -3 gives x0 = 0 and starts at bitmap
    // column 3.
    const BYTE* from = bitmap.pixels + (row - y) * bitmap.stride + (x0 - x) * bitmap.bytesPerPixel;
    blend(to, from, pixels, bitmap.bytesPerPixel, opacity, options.keyColor);
  }
}

}  // namespace textstamp
