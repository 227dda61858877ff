// Blending an item's bitmap into a 32-bit RGB frame with 8-bit fixed-point
// opacity, an optional colour key and optional per-pixel alpha. Pure code.
#pragma once

#include "mediakit/plane_view.h"
#include "winbase/types.h"

namespace textstamp {

// A frame's 4-byte pixels, row r (counted as the memory rows of a bottom-up
// picture) at Row(r); a top-down frame is handed over upside down (from its
// last row), so rows count from the picture's bottom either way.
using FrameView = mediakit::PlaneView;
inline int WidthOf(const FrameView& frame) { return frame.rowBytes / 4; }

struct BitmapView {
  const BYTE* pixels = nullptr;
  int stride = 0;
  int width = 0;
  int height = 0;
  int bytesPerPixel = 4;
};

struct BlendOptions {
  double alpha = 1.0;
  bool usePixelAlpha = false;  // with 4 bytes per pixel: the fourth byte weighs each pixel
  bool keyed = false;          // pixels of keyColor's blue, green and red leave the frame as it is
  DWORD keyColor = 0;          // 0x00RRGGBB
};

// The opacity factor trunc(alpha x 256), 0 to 256.
int OpacityFactor(double alpha);
// One colour channel: t + ((s - t) x A >> 8), and with a pixel alpha a the
// difference weighed once more: ((((s - t) x A) >> 8) x a) >> 8 (shifts round
// toward minus infinity).
int BlendChannel(int s, int t, int opacity, int pixelAlpha, bool usePixelAlpha);
// Blends the bitmap into the frame with its first row at frame row y and
// first column at x, clipped to the frame; each covered frame pixel becomes
// red << 16 | green << 8 | blue (fourth byte 0).
void BlendItem(const FrameView& frame, const BitmapView& bitmap, LONG x, LONG y, const BlendOptions& options);

}  // namespace textstamp
