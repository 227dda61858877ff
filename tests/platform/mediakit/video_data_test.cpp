// Picture layouts, crops and the MPEG-2 frame-rate table of the codec kit;
// the processor-type selection over libavutil's CPU flags.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/cpu.h>
}

#include "mediakit/cpu_type.h"
#include "mediakit/mpeg2_frame_rate.h"
#include "mediakit/video_data.h"

namespace {

// Checks picture layouts first as plain arithmetic, then as plane pointers into an own buffer, a
// borrowed one and a cropped one. The frame-rate test compares whole fractions, not rounded
// values. The processor test changes CPU flags that libavutil keeps for the whole process, so it
// has to end on the automatic type for the tests that run after it.
TEST(VideoDataTest, PlanesFollowTheFormatsSubsampling) {
  struct Case {
    UMC::ColorFormat format;
    int planes;
    int chromaWidth;
    int chromaHeight;
    size_t bytes;  // of a 10 x 6 picture
  };
  // Odd divisions round up: a 4:1:1 line of 10 has 3 chroma samples, so its two planes add 2 x 3 x
  // 6 = 36 bytes. NV12 counts its chroma width in pairs, 5 pairs being 10 bytes. The zeros of the
  // one-plane formats are not compared.
  const Case cases[] = {
      {UMC::YUV420, 3, 5, 3, 60 + 2 * 15}, {UMC::YV12, 3, 5, 3, 90},        {UMC::NV12, 2, 5, 3, 60 + 30},
      {UMC::YUV422, 3, 5, 6, 60 + 2 * 30}, {UMC::YUV411, 3, 3, 6, 60 + 36}, {UMC::YUY2, 1, 0, 0, 120},
      {UMC::RGB24, 1, 0, 0, 180},          {UMC::RGB565, 1, 0, 0, 120},     {UMC::Y41P, 1, 0, 0, 90},
  };
  for (const Case& c : cases) {
    UMC::VideoData picture;
    ASSERT_EQ(picture.Init(10, 6, c.format), UMC::UMC_OK) << c.format;
    EXPECT_EQ(picture.GetNumPlanes(), c.planes) << c.format;
    if (c.planes > 1) {
      EXPECT_EQ(picture.Plane(1).width, c.chromaWidth) << c.format;
      EXPECT_EQ(picture.Plane(1).height, c.chromaHeight) << c.format;
    }
    EXPECT_EQ(picture.GetMappedSize(), c.bytes) << c.format;
  }
  UMC::VideoData deep;
  ASSERT_EQ(deep.Init(10, 6, UMC::YUV420, 10), UMC::UMC_OK);
  EXPECT_EQ(deep.Plane(0).sampleSize, 2);
  EXPECT_EQ(deep.Plane(0).bitDepth, 10);
  EXPECT_EQ(deep.Init(0, 6, UMC::YUV420), UMC::UMC_ERR_INVALID_PARAMS);
}

TEST(VideoDataTest, AnOwnBufferPadsLinesAndABorrowedOneUsesThePitchesGiven) {
  UMC::VideoData own;
  own.Init(10, 6, UMC::YUV420);
  ASSERT_EQ(own.Alloc(), UMC::UMC_OK);
  EXPECT_EQ(own.Plane(0).pitch % 32, 0u);
  // The chroma plane follows six luma lines counted by their pitch, not by the 10 visible bytes.
  EXPECT_EQ(own.Plane(1).data, own.Plane(0).data + own.Plane(0).pitch * 6);

  std::vector<BYTE> dib(8 * 12);  // RGB24 3 x 8 with lines of 12 bytes
  UMC::VideoData borrowed;
  borrowed.Init(3, 8, UMC::RGB24);
  borrowed.SetBufferPointer(dib.data(), dib.size());
  borrowed.SetPlanePitch(0, 12);
  // The last line counts without its padding: 84 + 9 = 93 bytes, not the 96 of the buffer.
  EXPECT_EQ(borrowed.GetMappedSize(), 7u * 12 + 9);
}

TEST(VideoDataTest, CropMovesThePlanesWithoutCopying) {
  std::vector<BYTE> bytes(16 * 8 * 3 / 2);
  UMC::VideoData picture;
  picture.Init(16, 8, UMC::YUV420);
  picture.SetBufferPointer(bytes.data(), bytes.size());
  // The arguments are edges, not a size: left 4, top 2, right 12, bottom 8 leave 8 x 6.
  ASSERT_TRUE(picture.Crop(4, 2, 12, 8));
  EXPECT_EQ(picture.GetWidth(), 8);
  EXPECT_EQ(picture.GetHeight(), 6);
  EXPECT_EQ(picture.Plane(0).data, bytes.data() + 2 * 16 + 4);
  // Chroma starts after 16 x 8 = 128 luma bytes and moves by half the offsets, one line of 8 and 2
  // samples.
  EXPECT_EQ(picture.Plane(1).data, bytes.data() + 128 + 1 * 8 + 2);
  EXPECT_EQ(picture.Plane(1).width, 4);
  EXPECT_FALSE(picture.Crop(0, 0, 9, 6));  // beyond the cropped picture
  EXPECT_FALSE(picture.Crop(3, 0, 3, 6));  // no area
}

TEST(Mpeg2FrameRateTest, RatesComeFromTheTableOrItsExtension) {
  struct Case {
    double fps;
    int num;
    int den;
  };
  // 12.5 is 25 with the extension's divisor 2. The quotient is a frame time of 400001 units of 100
  // ns, about 24.99994, and still has to give 25.
  for (const Case& c : {Case{25, 25, 1}, Case{12.5, 25, 2}, Case{29.97, 30000, 1001}, Case{23.976, 24000, 1001},
                        Case{59.94, 60000, 1001}, Case{15, 15, 1}, Case{10000000.0 / 400001, 25, 1}, Case{1, 1, 1}}) {
    const mediakit::Rational rate = mediakit::NearestMpeg2FrameRate(c.fps);
    EXPECT_EQ(rate.num, c.num) << c.fps;
    EXPECT_EQ(rate.den, c.den) << c.fps;
  }
  EXPECT_EQ(mediakit::NearestMpeg2FrameRate(0).num, 0);
}

TEST(CpuTypeTest, AForcedTypeRestrictsTheLibrariesAndAutomaticRestoresThem) {
  // Starting from the automatic type makes the flags read next the full set, whatever ran before.
  const int automatic = mediakit::UseAutomaticCpuType();
  const int all = av_get_cpu_flags();
  ASSERT_GE(automatic, mediakit::kCpuSse2);  // every x86-64 processor has SSE2
  EXPECT_EQ(mediakit::ForceCpuType(mediakit::kCpuSse2), mediakit::kCpuSse2);
  EXPECT_EQ(av_get_cpu_flags() & AV_CPU_FLAG_SSE3, 0);
  EXPECT_NE(av_get_cpu_flags() & AV_CPU_FLAG_SSE2, 0);
  // An unknown type returns 0 and leaves the forced one in place.
  EXPECT_EQ(mediakit::ForceCpuType(0x99), 0);
  EXPECT_EQ(mediakit::CurrentCpuType(), mediakit::kCpuSse2);
  EXPECT_EQ(mediakit::UseAutomaticCpuType(), automatic);
  EXPECT_EQ(av_get_cpu_flags(), all);
}

}  // namespace
