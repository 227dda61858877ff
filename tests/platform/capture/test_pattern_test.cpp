// The synthetic camera's picture in each format it offers: it converts only
// a strip of bars and the counter's band, and must give the picture the
// whole drawing's conversion gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "capture/test_pattern.h"
#include "video/frame_converter.h"

namespace {

constexpr LONGLONG kFrame = 37;

std::vector<BYTE> Render(const video::FrameFormat& format, LONGLONG number) {
  capture::TestPattern pattern;
  EXPECT_TRUE(pattern.Setup(format));
  std::vector<BYTE> frame(video::ImageSize(format.subtype, format.width, format.height));
  pattern.Render(number, frame.data());
  return frame;
}

// The top-down RGB24 picture (the drawing itself) converted whole to `format`.
std::vector<BYTE> WholePictureIn(const video::FrameFormat& format, LONGLONG number) {
  const video::FrameFormat drawn{MEDIASUBTYPE_RGB24, format.width, format.height, false, 0};
  std::vector<BYTE> picture = Render(drawn, number);
  picture.resize(picture.size() + video::kConverterReadPadding);
  std::vector<BYTE> whole(video::ImageSize(format.subtype, format.width, format.height));
  video::FrameConverter converter;
  EXPECT_TRUE(converter.Setup(drawn, format));
  EXPECT_TRUE(converter.Convert(picture.data(), whole.data()));
  return whole;
}

TEST(TestPatternTest, EachFormatHoldsTheWholePictureConverted) {
  struct Case {
    GUID subtype;
    bool bottomUp;
  };
  const Case cases[] = {{MEDIASUBTYPE_RGB24, false},
                        {MEDIASUBTYPE_RGB24, true},
                        {MEDIASUBTYPE_RGB32, true},
                        {MEDIASUBTYPE_YUY2, false},
                        {MEDIASUBTYPE_I420, false}};
  // 320x180: the counter's box starts on an odd row.
  for (const Case& c : cases) {
    for (SIZE size : {SIZE{1280, 720}, SIZE{320, 180}, SIZE{176, 144}}) {
      const video::FrameFormat format{c.subtype, size.cx, size.cy, c.bottomUp, 0};
      SCOPED_TRACE(testing::Message() << std::hex << c.subtype.Data1 << std::dec << " " << size.cx << "x" << size.cy
                                      << (c.bottomUp ? " bottom-up" : ""));
      const std::vector<BYTE> frame = Render(format, kFrame);
      const std::vector<BYTE> whole = WholePictureIn(format, kFrame);
      ASSERT_EQ(frame.size(), whole.size());
      // The scaler rounds and filters chroma at a strip's edges a little
      // differently; a misplaced row differs by a bar's or the box's colour.
      size_t worst = 0;
      for (size_t i = 0; i < frame.size(); ++i) {
        if (std::abs(frame[i] - whole[i]) > std::abs(frame[worst] - whole[worst])) worst = i;
      }
      EXPECT_LE(std::abs(frame[worst] - whole[worst]), 8) << "at byte " << worst;
      EXPECT_NE(frame, Render(format, kFrame + 1)) << "the pattern does not move";
    }
  }
}

}  // namespace
