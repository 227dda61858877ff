// Source pictures from input samples: rows used in place with their padded
// stride, bottom-up RGB turned into the picture's own buffer, and samples
// shorter than their picture refused.
#include "core/plugins/encoders/videoencoder/source_picture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A row of 638 RGB24 pixels takes 1914 bytes, padded to 1916, which is also the image size of 7664
// divided by 4 rows. The negative height marks rows stored top first, so the picture can point
// straight into the sample. One byte less and the last row is incomplete.
TEST(SourcePictureTest, PaddedRgbRowsUseTheStrideTheImageSizeTells) {
  const InputLayout layout{638, 4, -4, 4 * 1916, UMC::RGB24};
  EXPECT_EQ(RgbStride(layout), 1916u);
  std::vector<BYTE> sample(4 * 1916);
  UMC::VideoData picture;
  ASSERT_EQ(PrepareSourcePicture(sample.data(), sample.size(), layout, &picture), SourcePicture::kInPlace);
  EXPECT_EQ(picture.Plane(0).pitch, 1916u);
  EXPECT_EQ(picture.Plane(0).data, sample.data());
  EXPECT_EQ(PrepareSourcePicture(sample.data(), sample.size() - 1, layout, &picture), SourcePicture::kShortSample);
}

TEST(SourcePictureTest, BottomUpRgbIsTurnedIntoTheFirstRowFirst) {
  const InputLayout layout{2, 3, 3, 0, UMC::RGB32};
  std::vector<BYTE> sample(2 * 3 * 4);
  // Each 8-byte row is filled with its own value, 0, 10 or 20, so the turned picture must read 20,
  // 10, 0 from the top.
  for (int row = 0; row < 3; ++row) std::fill_n(sample.begin() + row * 8, 8, static_cast<BYTE>(10 * row));
  UMC::VideoData picture;
  ASSERT_EQ(PrepareSourcePicture(sample.data(), sample.size(), layout, &picture), SourcePicture::kTurned);
  EXPECT_NE(picture.Plane(0).data, sample.data());
  for (int y = 0; y < 3; ++y) EXPECT_EQ(picture.Plane(0).data[y * picture.Plane(0).pitch], 10 * (2 - y)) << y;
  EXPECT_EQ(sample[0], 0);  // the sample stays as it was
}

TEST(SourcePictureTest, PlanarSamplesMustHoldEveryPlane) {
  const InputLayout layout{16, 8, 8, 0, UMC::YUV420};
  // 192 bytes: 128 of luma, then two chroma planes of 8x4, 32 bytes each, which puts plane 2 at
  // offset 160.
  std::vector<BYTE> sample(16 * 8 * 3 / 2);
  UMC::VideoData picture;
  EXPECT_EQ(PrepareSourcePicture(sample.data(), sample.size(), layout, &picture), SourcePicture::kInPlace);
  EXPECT_EQ(picture.Plane(2).data, sample.data() + 128 + 32);
  // 128 bytes hold the luma alone, so a check of the first plane only would wrongly accept them.
  EXPECT_EQ(PrepareSourcePicture(sample.data(), 16 * 8, layout, &picture), SourcePicture::kShortSample);
  EXPECT_EQ(ColorFormatOfSubtype(MEDIASUBTYPE_HDYC), UMC::UYVY);
  EXPECT_EQ(ColorFormatOfSubtype(MEDIASUBTYPE_MJPG), -1);
}

}  // namespace
