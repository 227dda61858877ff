// The blend of one bitmap pixel into one frame pixel, as a table of the
// source and frame bytes, the opacity and the pixel's own alpha.
#include "core/plugins/processing/textstamp/item_blend.h"

#include <gtest/gtest.h>

#include <cstring>

namespace textstamp {
namespace {

struct BlendCase {
  const char* what;
  BYTE s;
  BYTE t;
  double alpha;
  BYTE pixelAlpha;
  bool usePixelAlpha;
  int bytesPerPixel;
  BYTE expected;
};

const BlendCase kCases[] = {
    {"half way up", 200, 100, 0.5, 0, false, 4, 150},
    {"half way down", 100, 200, 0.5, 0, false, 4, 150},
    {"a negative difference rounds toward minus infinity", 101, 200, 0.5, 0, false, 4, 150},
    {"alpha 1.0 copies", 37, 250, 1.0, 0, false, 4, 37},
    {"alpha 0.999 weighs 255 / 256", 255, 0, 0.999, 0, false, 4, 254},
    {"alpha 0.0 keeps the frame", 255, 9, 0.0, 0, false, 4, 9},
    {"pixel alpha halves", 255, 0, 1.0, 128, true, 4, 127},
    {"pixel alpha halves a negative difference, rounded down", 0, 255, 1.0, 128, true, 4, 127},
    {"pixel alpha 0 keeps the frame", 255, 0, 1.0, 0, true, 4, 0},
    {"pixel alpha after opacity", 255, 0, 0.5, 255, true, 4, 126},
    {"pixel alpha ignored with 3 bytes per pixel", 255, 0, 1.0, 0, true, 3, 255},
};

TEST(ItemBlendTest, ChannelsFollowTheFixedPointFormula) {
  for (const BlendCase& c : kCases) {
    SCOPED_TRACE(c.what);
    BYTE frame[4] = {c.t, c.t, c.t, 0xEE};
    const BYTE bitmap[4] = {c.s, c.s, c.s, c.pixelAlpha};
    BlendOptions options;
    options.alpha = c.alpha;
    options.usePixelAlpha = c.usePixelAlpha;
    BlendItem(FrameView{frame, 4, 4, 1, 4}, BitmapView{bitmap, 4, 1, 1, c.bytesPerPixel}, 0, 0, options);
    EXPECT_EQ(frame[0], c.expected);
    EXPECT_EQ(frame[1], c.expected);
    EXPECT_EQ(frame[2], c.expected);
    EXPECT_EQ(frame[3], 0);
  }
}

TEST(ItemBlendTest, KeyedPixelsAndPixelsOutsideTheFrameStayUntouched) {
  // A 3x1 bitmap at x = 1 on a 3x1 frame: its last column lies outside.
  BYTE frame[12] = {1, 1, 1, 0xEE, 2, 2, 2, 0xEE, 3, 3, 3, 0xEE};
  const BYTE bitmap[12] = {0x30, 0x20, 0x10, 0, 0x33, 0x22, 0x11, 0, 0x99, 0x99, 0x99, 0};
  BlendOptions options;
  options.keyed = true;
  options.keyColor = 0x102030;  // 0x00RRGGBB: the first bitmap pixel
  BlendItem(FrameView{frame, 12, 12, 1, 4}, BitmapView{bitmap, 12, 3, 1, 4}, 1, 0, options);
  const BYTE expected[12] = {1, 1, 1, 0xEE, 2, 2, 2, 0xEE, 0x33, 0x22, 0x11, 0};
  EXPECT_EQ(std::memcmp(frame, expected, sizeof(frame)), 0);
}

}  // namespace
}  // namespace textstamp
