// The frame geometry read from a connection's type and the frame views
// drawn into: only buffers that hold the whole frame get one.
#include "core/plugins/processing/textstamp/frame_geometry.h"

#include <gtest/gtest.h>

#include <vector>

#include "overlay_fixture.h"

namespace textstamp {
namespace {

// The type is taken by value, so the caller's own stays as it was. Its format block must hold a
// VIDEOINFOHEADER.
CMediaType WithImageSize(CMediaType type, DWORD bytes) {
  reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader.biSizeImage = bytes;
  return type;
}

TEST(FrameGeometryTest, GeometryComesFromTheBitmapHeader) {
  struct Case {
    const char* what;
    CMediaType type;
    bool readable;
    LONGLONG stride;
  };
  // The block still holds a valid video header, so only the format GUID can make this type
  // unreadable.
  CMediaType otherFormat = textstamptest::Rgb32Type(8, 4);
  otherFormat.SetFormatType(&FORMAT_WaveFormatEx);
  // Eight pixels need 32 bytes a row. The stride is biSizeImage over 4 rows: 192 / 4 = 48 leaves
  // padding and is accepted, 64 / 4 = 16 is too narrow and refused.
  const Case cases[] = {
      {"stride from biSizeImage", WithImageSize(textstamptest::Rgb32Type(8, 4), 48 * 4), true, 48},
      {"biSizeImage 0: four bytes a pixel", WithImageSize(textstamptest::Rgb32Type(8, -4), 0), true, 32},
      {"rows narrower than their pixels", WithImageSize(textstamptest::Rgb32Type(8, 4), 16 * 4), false, 0},
      {"no bitmap header", otherFormat, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<FrameGeometry> geometry = FrameGeometryOf(c.type);
    ASSERT_EQ(geometry.has_value(), c.readable);
    if (!geometry) continue;
    EXPECT_EQ(geometry->width, 8);
    // Also 4 for the case with biHeight -4.
    EXPECT_EQ(geometry->height, 4);
    EXPECT_EQ(geometry->stride, c.stride);
  }
}

TEST(FrameGeometryTest, ViewsNeedTheWholeFrameAndCountRowsFromTheBottom) {
  // Exactly four rows of 32 bytes, so a length of 127 is one byte short.
  std::vector<BYTE> buffer(128);
  const FrameGeometry bottomUp{8, 4, 32, false};
  const FrameGeometry topDown{8, 4, 32, true};
  EXPECT_FALSE(FrameViewOf(bottomUp, buffer.data(), 127));
  ASSERT_TRUE(FrameViewOf(bottomUp, buffer.data(), 128));
  EXPECT_EQ(FrameViewOf(bottomUp, buffer.data(), 128)->data, buffer.data());
  const std::optional<FrameView> view = FrameViewOf(topDown, buffer.data(), 128);
  ASSERT_TRUE(view);
  // The bottom row of a top-down frame is the last in memory, at 3 * 32 = 96; the pitch of -32
  // then steps back towards the top row at offset 0.
  EXPECT_EQ(view->data, buffer.data() + 96);
  EXPECT_EQ(view->pitch, -32);
}

}  // namespace
}  // namespace textstamp
