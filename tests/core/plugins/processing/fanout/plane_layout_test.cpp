// The tee's copy into an output of another layout: which frames are turned
// upside down, and which are copied as plain bytes.
#include "core/plugins/processing/fanout/plane_layout.h"

#include <gtest/gtest.h>

#include "tee_harness.h"
#include "video/video_format.h"

namespace processingtest {
namespace {

constexpr int kLayoutWidth = 4;
constexpr int kLayoutRows = 3;
constexpr std::size_t kLayoutRowBytes = kLayoutWidth * 3;

// Row r of the frame holds the value r + 1 in every byte.
std::vector<BYTE> Rows(const std::vector<int>& order) {
  std::vector<BYTE> frame;
  for (int row : order) frame.insert(frame.end(), kLayoutRowBytes, static_cast<BYTE>(row + 1));
  return frame;
}

struct CopyCase {
  const char* name;
  bool inputTopDown;
  bool outputTopDown;
  std::size_t outputSize;
  std::vector<int> expectedRows;  // the input rows, in output order
};

const CopyCase kCases[] = {
    {"bottom-up into top-down is turned", false, true, kLayoutRowBytes* kLayoutRows, {2, 1, 0}},
    {"top-down into bottom-up is turned", true, false, kLayoutRowBytes* kLayoutRows, {2, 1, 0}},
    {"top-down into top-down is not", true, true, kLayoutRowBytes* kLayoutRows, {0, 1, 2}},
    {"an output too small for its frame gets bytes", false, true, kLayoutRowBytes * 2, {0, 1}},
};

TEST(PlaneLayoutTest, RgbFramesAreTurnedOnlyBetweenOrientations) {
  for (const CopyCase& c : kCases) {
    const auto in = PlaneLayoutOf(VideoType(MEDIASUBTYPE_RGB24, kLayoutWidth, kLayoutRows, c.inputTopDown));
    const auto out = PlaneLayoutOf(VideoType(MEDIASUBTYPE_RGB24, kLayoutWidth, kLayoutRows, c.outputTopDown));
    ASSERT_TRUE(in && out);
    const std::vector<BYTE> input = Rows({0, 1, 2});
    std::vector<BYTE> output(c.outputSize);
    EXPECT_EQ(CopyPayload(in, input.data(), input.size(), out, output.data(), output.size()), c.outputSize) << c.name;
    EXPECT_EQ(output, Rows(c.expectedRows)) << c.name;
  }
}

TEST(PlaneLayoutTest, CompressedFramesHaveNoLayout) {
  EXPECT_FALSE(PlaneLayoutOf(VideoType(MEDIASUBTYPE_H264, 64, 48)));
  const auto yv12 = PlaneLayoutOf(VideoType(MEDIASUBTYPE_YV12, 640, 480));
  ASSERT_TRUE(yv12);
  EXPECT_EQ(FrameBytes(*yv12), 640u * 480 * 3 / 2);
}

// A damaged format from upstream: sides whose frame size would overflow get
// no layout, so the copy stays within both buffers.
TEST(PlaneLayoutTest, HugeSidesAreCopiedAsBytes) {
  const std::pair<LONG, LONG> sides[] = {{INT32_MIN, 2}, {2, INT32_MIN}, {INT32_MAX, INT32_MAX}};
  for (const auto& [width, height] : sides) {
    CMediaType type = VideoType(MEDIASUBTYPE_RGB32, 2, 2);
    BITMAPINFOHEADER* header = video::BitmapHeaderOf(type);
    header->biWidth = width;
    header->biHeight = height;
    EXPECT_FALSE(PlaneLayoutOf(type)) << width << " x " << height;
    const std::vector<BYTE> input(16, 7);
    std::vector<BYTE> output(8);
    EXPECT_EQ(
        CopyPayload(PlaneLayoutOf(type), input.data(), input.size(), PlaneLayoutOf(type), output.data(), output.size()),
        output.size());
  }
}

}  // namespace
}  // namespace processingtest
