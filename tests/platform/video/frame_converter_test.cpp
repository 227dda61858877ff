// Colour conversion against libswscale called directly, and round trips.
#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "video/frame_converter.h"

namespace {

// Both sizes are even, so 4:2:0 chroma divides exactly: each chroma plane is 32 by 24.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A smooth top-down BGR0 picture (smooth so that 4:2:0 loses little).
std::vector<BYTE> Gradient() {
  std::vector<BYTE> pixels(kWidth * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      BYTE* p = &pixels[(y * kWidth + x) * 4];
      // The factors keep each channel within a byte over the whole picture: blue ends at 40 + 2 *
      // 63 = 166, green at 60 + 3 * 47 = 201, and red falls to 200 - 63 - 47 = 90. A wrap would
      // put a hard edge into the smooth picture.
      p[0] = static_cast<BYTE>(40 + 2 * x);
      p[1] = static_cast<BYTE>(60 + 3 * y);
      p[2] = static_cast<BYTE>(200 - x - y);
      p[3] = 0;
    }
  }
  return pixels;
}

// Each call sets up a fresh converter, so no state carries over from one conversion to the next.
// The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
std::vector<BYTE> Convert(const video::FrameFormat& in, const std::vector<BYTE>& data, const video::FrameFormat& out) {
  video::FrameConverter converter;
  EXPECT_TRUE(converter.Setup(in, out));
  std::vector<BYTE> result(video::ImageSize(out.subtype, out.width, out.height));
  EXPECT_TRUE(converter.Convert(data.data(), result.data()));
  return result;
}

// The same conversion made with libswscale directly: top-down BGR0 to `format`.
std::vector<BYTE> Reference(const std::vector<BYTE>& bgr0, AVPixelFormat format, int bytes) {
  // The result is compared byte for byte, so the filter and rounding flags matter even though the
  // size stays the same: chroma is still resampled.
  SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGR0, kWidth, kHeight, format,
                                   SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  const int* table = sws_getCoefficients(SWS_CS_ITU601);
  // Both sides use the BT.601 table and limited range (0), with brightness 0. Contrast and
  // saturation are 16.16 fixed point, so 1 << 16 means 1.0 and leaves the picture unchanged.
  sws_setColorspaceDetails(sws, table, 0, table, 0, 0, 1 << 16, 1 << 16);
  std::vector<BYTE> out(bytes);
  uint8_t* planes[4] = {out.data(), nullptr, nullptr, nullptr};
  int strides[4] = {0, 0, 0, 0};
  if (format == AV_PIX_FMT_YUV420P) {
    // The planes lie back to back: Y takes 64 * 48 = 3072 bytes, the second plane starts at 3072
    // and the third at 3840, which ends the picture at 4608 bytes.
    planes[1] = out.data() + kWidth * kHeight;
    planes[2] = planes[1] + kWidth * kHeight / 4;
    strides[0] = kWidth;
    strides[1] = strides[2] = kWidth / 2;
  } else {
    // Packed formats use one plane, with a row of 128 bytes for YUYV and 192 for BGR24.
    strides[0] = kWidth * (format == AV_PIX_FMT_YUYV422 ? 2 : 3);
  }
  const uint8_t* source[4] = {bgr0.data(), nullptr, nullptr, nullptr};
  const int sourceStride[4] = {kWidth * 4, 0, 0, 0};
  sws_scale(sws, source, sourceStride, 0, kHeight, planes, strides);
  sws_freeContext(sws);
  return out;
}

int LargestDifference(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
  int largest = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
  // Buffers of different sizes give 256, more than two bytes can differ, so a size mismatch fails
  // whatever tolerance the caller allows.
  return a.size() == b.size() ? largest : 256;
}

// Drops the unused fourth byte of each RGB32 pixel.
std::vector<BYTE> WithoutPadding(std::vector<BYTE> rgb32) {
  for (size_t i = 3; i < rgb32.size(); i += 4) rgb32[i] = 0;
  return rgb32;
}

video::FrameFormat Format(const GUID& subtype, bool bottomUp = false) {
  return video::FrameFormat{subtype, kWidth, kHeight, bottomUp, 0};
}

TEST(FrameConverterTest, ConvertsLikeLibswscale) {
  const std::vector<BYTE> rgb32 = Gradient();
  struct Case {
    GUID subtype;
    AVPixelFormat reference;
  };
  for (const Case& c : {Case{MEDIASUBTYPE_I420, AV_PIX_FMT_YUV420P}, Case{MEDIASUBTYPE_YUY2, AV_PIX_FMT_YUYV422},
                        Case{MEDIASUBTYPE_RGB24, AV_PIX_FMT_BGR24}}) {
    const LONG bytes = video::ImageSize(c.subtype, kWidth, kHeight);
    // The reference formats name the bytes in memory order, which is blue first, so RGB32 pairs
    // with BGR0 and RGB24 with BGR24.
    EXPECT_EQ(Convert(Format(MEDIASUBTYPE_RGB32), rgb32, Format(c.subtype)), Reference(rgb32, c.reference, bytes));
  }
}

TEST(FrameConverterTest, RoundTripsKeepThePicture) {
  const std::vector<BYTE> rgb32 = Gradient();
  const std::vector<BYTE> rgb24 = Convert(Format(MEDIASUBTYPE_RGB32), rgb32, Format(MEDIASUBTYPE_RGB24));
  struct Case {
    video::FrameFormat rgb;
    const std::vector<BYTE>* picture;
    GUID yuv;
  };
  for (const Case& c : {Case{Format(MEDIASUBTYPE_RGB32), &rgb32, MEDIASUBTYPE_I420},
                        Case{Format(MEDIASUBTYPE_RGB24), &rgb24, MEDIASUBTYPE_YUY2}}) {
    const std::vector<BYTE> yuv = Convert(c.rgb, *c.picture, Format(c.yuv));
    const std::vector<BYTE> back = Convert(Format(c.yuv), yuv, c.rgb);
    // The trip is not exact: YUV values are rounded and neighbouring pixels share chroma, so a
    // small difference per byte is allowed.
    EXPECT_LE(LargestDifference(WithoutPadding(back), WithoutPadding(*c.picture)), 6);
  }
}

TEST(FrameConverterTest, BottomUpRgbIsTheSamePictureUpsideDownInMemory) {
  const std::vector<BYTE> rgb32 = Gradient();
  const std::vector<BYTE> yuv = Convert(Format(MEDIASUBTYPE_RGB32), rgb32, Format(MEDIASUBTYPE_YUY2));
  const std::vector<BYTE> bottomUp = Convert(Format(MEDIASUBTYPE_YUY2), yuv, Format(MEDIASUBTYPE_RGB24, true));
  const std::vector<BYTE> topDown = Convert(Format(MEDIASUBTYPE_YUY2), yuv, Format(MEDIASUBTYPE_RGB24));
  const size_t row = kWidth * 3;
  for (int y = 0; y < kHeight; ++y) {
    // Row 0 of the top-down picture must equal row 47 of the bottom-up one, row 1 must equal row
    // 46, and so on. ASSERT stops at the first bad row.
    ASSERT_TRUE(std::equal(topDown.begin() + y * row, topDown.begin() + (y + 1) * row,
                           bottomUp.begin() + (kHeight - 1 - y) * row));
  }
  // And a bottom-up input is read the right way up.
  EXPECT_EQ(Convert(Format(MEDIASUBTYPE_RGB24, true), bottomUp, Format(MEDIASUBTYPE_YUY2)),
            Convert(Format(MEDIASUBTYPE_RGB24), topDown, Format(MEDIASUBTYPE_YUY2)));
}

TEST(FrameConverterTest, RefusesWhatItCannotConvert) {
  video::FrameConverter converter;
  // The refusals cover v210 as an output, a compressed input and an output of zero size.
  EXPECT_FALSE(converter.Setup(Format(MEDIASUBTYPE_YUY2), Format(MEDIASUBTYPE_v210)));
  EXPECT_FALSE(converter.Setup(Format(MEDIASUBTYPE_MJPG), Format(MEDIASUBTYPE_RGB32)));
  EXPECT_FALSE(converter.Setup(Format(MEDIASUBTYPE_YUY2), video::FrameFormat{MEDIASUBTYPE_RGB32, 0, 0, false, 0}));
  // No Setup has succeeded on this converter, so Convert must return false without using the null
  // pointers.
  EXPECT_FALSE(converter.Convert(nullptr, nullptr));
}

TEST(FrameConverterTest, UnpacksV210) {
  // One row of 6 pixels: Y 64..69 (10-bit), Cb 512, Cr 512 (grey ramp).
  std::vector<BYTE> v210(video::ImageSize(MEDIASUBTYPE_v210, 6, 1), 0);
  // Listed in v210 stream order, where chroma and luma alternate and the chroma samples are Cb and
  // Cr in turn.
  const uint32_t samples[12] = {512, 64, 512, 65, 512, 66, 512, 67, 512, 68, 512, 69};
  for (int word = 0; word < 4; ++word) {
    // Each 32-bit word holds three 10-bit samples at bits 0, 10 and 20. The first is 512 | 64 <<
    // 10 | 512 << 20 = 0x20010200, stored low byte first as 00 02 01 20.
    const uint32_t v = samples[3 * word] | (samples[3 * word + 1] << 10) | (samples[3 * word + 2] << 20);
    for (int b = 0; b < 4; ++b) v210[4 * word + b] = static_cast<BYTE>(v >> (8 * b));
  }
  const video::FrameFormat in{MEDIASUBTYPE_v210, 6, 1, false, 0};
  const video::FrameFormat out{MEDIASUBTYPE_YUY2, 6, 1, false, 0};
  const std::vector<BYTE> yuy2 = Convert(in, v210, out);
  // Going from 10 to 8 bits divides by four, so luma 64 becomes 16 and 69 becomes 17.25. The
  // tolerance of 1 accepts either way of rounding. Luma sits in the even bytes of YUY2.
  for (int x = 0; x < 6; ++x) EXPECT_NEAR(yuy2[2 * x], 16 + x / 4.0, 1.0) << "luma " << x;  // 10-bit 64..69
  // Byte 1 is the first Cb sample, 512 / 4 = 128, which is neutral grey.
  EXPECT_EQ(yuy2[1], 128);
}

}  // namespace

// The scaler's vector code reads a little past a frame's last row: a frame
// that ends kConverterReadPadding bytes before an unreadable page converts,
// for every input subtype the synthetic camera draws or a capture delivers.
TEST(FrameConverterTest, ReadsNoFurtherThanThePaddingBehindTheFrame) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  for (const GUID* subtype : {&MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_UYVY}) {
    const video::FrameFormat in{*subtype, 1280, 720, false, 0};  // whole pages in each of these subtypes
    const video::FrameFormat out{MEDIASUBTYPE_I420, 1280, 720, false, 0};
    const std::size_t readable = video::ImageSize(in.subtype, in.width, in.height) + video::kConverterReadPadding;
    // Rounds up to whole pages, because mprotect needs a page-aligned start for the unreadable
    // page that follows.
    const std::size_t span = (readable + page - 1) / page * page;
    auto* map = static_cast<BYTE*>(mmap(nullptr, span + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(map, MAP_FAILED);
    ASSERT_EQ(mprotect(map + span, page, PROT_NONE), 0);
    std::vector<BYTE> result(video::ImageSize(out.subtype, out.width, out.height));
    video::FrameConverter converter;
    ASSERT_TRUE(converter.Setup(in, out));
    // The frame starts so that its padding ends exactly at the unreadable page. One byte read
    // beyond the padding raises a fault and ends the process, rather than failing an expectation.
    EXPECT_TRUE(converter.Convert(map + span - readable, result.data()));
    munmap(map, span + page);
  }
}
