// The copy of a decoded picture into an output sample: the YV12 plane
// places, and layouts that do not fit the buffer (a short buffer, rows
// narrower than the picture) that write nothing.
#include "core/plugins/decoders/avcunpack/sample_copy.h"

#include <gtest/gtest.h>

namespace {

// Planes of the values 10 (Y), 11 (U) and 12 (V).
void Fill(UMC::VideoData& picture, int width, int height) {
  // Init sets the size and format that Alloc then allocates for, so the order matters.
  picture.Init(width, height, UMC::YUV420);
  picture.Alloc();
  for (int i = 0; i < 3; ++i) {
    UMC::VideoPlane& plane = picture.Plane(i);
    // Filled row by row over the plane's own width and height, because chroma planes are smaller
    // and rows may lie further apart than their width.
    for (int y = 0; y < plane.height; ++y) std::fill_n(plane.Row(y), plane.width, static_cast<BYTE>(10 + i));
  }
}

// The other fields, biSize and biSizeImage among them, stay zero, so the copy has just these four
// to work from.
BITMAPINFOHEADER Bitmap(DWORD compression, int width, int height, WORD bits) {
  BITMAPINFOHEADER bitmap{};
  bitmap.biCompression = compression;
  bitmap.biWidth = width;
  bitmap.biHeight = height;
  bitmap.biBitCount = bits;
  return bitmap;
}

TEST(SampleCopyTest, Yv12PutsVBeforeU) {
  UMC::VideoData picture;
  Fill(picture, 1280, 720);
  std::vector<BYTE> buffer(1280 * 720 * 3 / 2);
  mediakit::SwsPictureScaler scaler;
  ASSERT_EQ(CopyPictureToSample(picture, Bitmap(MAKEFOURCC('Y', 'V', '1', '2'), 1280, 720, 12), buffer.data(),
                                buffer.size(), scaler),
            SampleCopy::kCopied);
  EXPECT_EQ(buffer[0], 10);
  // V starts after 1280 * 720 = 921600 luma bytes, and U a quarter of that later, at 1152000. The
  // last byte still belongs to U.
  EXPECT_EQ(buffer[1280 * 720], 12);          // V
  EXPECT_EQ(buffer[1280 * 720 * 5 / 4], 11);  // U
  EXPECT_EQ(buffer.back(), 11);
}

TEST(SampleCopyTest, LayoutsThatDoNotFitWriteNothing) {
  struct Case {
    const char* name;
    BITMAPINFOHEADER bitmap;
    size_t bufferBytes;
  };
  // A 64x48 I420 picture takes 4608 bytes, so the first buffer has 4607. The cases with narrow
  // rows get 9216 bytes, room enough for the whole picture, so only the row width can be the
  // reason to refuse. The RGB32 buffer lacks exactly one row.
  const Case cases[] = {
      {"I420 one byte short", Bitmap(MAKEFOURCC('I', '4', '2', '0'), 64, 48, 12), 64 * 48 * 3 / 2 - 1},
      {"I420 rows narrower than the picture", Bitmap(MAKEFOURCC('I', '4', '2', '0'), 32, 48, 12), 64 * 48 * 3},
      {"YUY2 short", Bitmap(MAKEFOURCC('Y', 'U', 'Y', '2'), 64, 48, 16), 64 * 48 * 2 - 1},
      {"RGB32 bottom-up short", Bitmap(BI_RGB, 64, 48, 32), 64 * 47 * 4},
      {"RGB24 rows narrower", Bitmap(BI_RGB, 40, 48, 24), 64 * 48 * 3},
  };
  UMC::VideoData picture;
  Fill(picture, 64, 48);
  mediakit::SwsPictureScaler scaler;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 0xEE is none of the picture's plane values, so a plane byte copied before the refusal would
    // lower the count below.
    std::vector<BYTE> buffer(c.bufferBytes, 0xEE);
    EXPECT_EQ(CopyPictureToSample(picture, c.bitmap, buffer.data(), buffer.size(), scaler), SampleCopy::kDoesNotFit);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xEE), static_cast<std::ptrdiff_t>(buffer.size()));
  }
  // 12288 bytes are more than NV12's 4608, so the result here comes from the format and not from
  // the size.
  std::vector<BYTE> buffer(64 * 48 * 4);
  EXPECT_EQ(CopyPictureToSample(picture, Bitmap(MAKEFOURCC('N', 'V', '1', '2'), 64, 48, 12), buffer.data(),
                                buffer.size(), scaler),
            SampleCopy::kUnknownFormat);
}

}  // namespace
