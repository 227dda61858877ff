// The colour conversions of the image primitives that the colour space
// converter's tests do not reach (24-bit BGR sources, handed over bottom-up
// with a negative step) against ffmpeg; the processor-type selection
// reaching libyuv as well as libswscale; and the conversions' argument errors.
#include <gtest/gtest.h>
#include <libyuv/cpu_id.h>

#include <cstring>

#include "mediakit/cpu_type.h"
#include "mediakit/ipp_image.h"
#include "support/guarded_buffer.h"
#include "support/image_compare.h"
#include "support/temp_dir.h"

extern "C" {
#include <libavutil/cpu.h>
}

namespace {

using orvatest::RawFormat;

// The size is repeated as the literal 352x288 in the ffmpeg arguments of SetUp, so both must
// change together. Both sides have to stay even, because the chroma planes are half as wide and
// half as high.
constexpr int kPictureWidth = 352;
constexpr int kPictureHeight = 288;

class ImageConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path bgr = dir_ / "bgr24.raw";
    ASSERT_TRUE(orvatest::RunFfmpeg(
        "-f lavfi -i testsrc2=size=352x288:rate=1 -frames:v 1 -pix_fmt bgr24 -f rawvideo '" + bgr.string() + "'"));
    // One run reads the raw BGR file back and writes both references, so ffmpeg converts the very
    // bytes that the primitives get and a difference can only come from the conversion.
    ASSERT_TRUE(orvatest::RunFfmpeg(orvatest::RawInput(RawFormat::kBgr24, kPictureWidth, kPictureHeight, bgr) +
                                    " -pix_fmt yuv420p -f rawvideo '" + (dir_ / "i420.raw").string() +
                                    "' -pix_fmt yuyv422 -f rawvideo '" + (dir_ / "yuy2.raw").string() + "'"));
    source_ = orvatest::ReadBytes(bgr);
  }

  orvatest::TempDir dir_{"orva-convert"};
  // The picture top row first without padding: 3 * 352 = 1056 bytes a row, 304128 in all.
  std::vector<std::uint8_t> source_;
};

TEST_F(ImageConversionTest, BottomUpBgr24BecomesUprightPlanesAndYuy2) {
  mediakit::ImageContext context;
  // The picture stored bottom row first, handed over from its top row upwards.
  const std::vector<std::uint8_t> bottomUp = orvatest::RowsReversed(source_, 3 * kPictureWidth);
  orvatest::GuardedBuffer in(bottomUp.size());
  std::memcpy(in.data(), bottomUp.data(), bottomUp.size());
  // In the reversed copy the top row is the last one in memory, at byte 287 * 1056 = 303072. The
  // step of -1056 then walks down the picture towards the start of the buffer.
  const Ipp8u* top = in.data() + (kPictureHeight - 1) * 3 * kPictureWidth;

  orvatest::GuardedBuffer planes(kPictureWidth * kPictureHeight * 3 / 2);
  // The chroma planes are handed over V first: Y takes 101376 bytes, V starts there and U starts
  // at 126720. The result is therefore described as kYv12 below, while ffmpeg's file is kI420.
  Ipp8u* yvu[3] = {planes.data(), planes.data() + kPictureWidth * kPictureHeight,
                   planes.data() + kPictureWidth * kPictureHeight * 5 / 4};
  const int steps[3] = {kPictureWidth, kPictureWidth / 2, kPictureWidth / 2};
  ASSERT_EQ(ippiBGRToYCrCb420_8u_C3P3R(top, -3 * kPictureWidth, yvu, steps, {kPictureWidth, kPictureHeight}, context),
            ippStsNoErr);
  std::vector<std::uint8_t> i420 = orvatest::ReadBytes(dir_ / "i420.raw");
  const orvatest::ImagePsnr planar = orvatest::Compare({RawFormat::kYv12, kPictureWidth, kPictureHeight, planes.data()},
                                                       {RawFormat::kI420, kPictureWidth, kPictureHeight, i420.data()});
  // With a peak of 255, 38 dB allows a mean squared error of about 10 and 30 dB one of about 65.
  // That leaves room for different rounding, but not for a picture that is upside down or has its
  // chroma planes swapped.
  EXPECT_GE(planar.luma, 38.0);
  EXPECT_GE(planar.chroma1, 30.0);
  EXPECT_GE(planar.chroma2, 30.0);

  orvatest::GuardedBuffer packed(kPictureWidth * kPictureHeight * 2);
  ASSERT_EQ(ippiBGRToYCbCr422_8u_C3C2R(top, -3 * kPictureWidth, packed.data(), 2 * kPictureWidth,
                                       {kPictureWidth, kPictureHeight}, context),
            ippStsNoErr);
  std::vector<std::uint8_t> yuy2 = orvatest::ReadBytes(dir_ / "yuy2.raw");
  const orvatest::ImagePsnr psnr = orvatest::Compare({RawFormat::kYuy2, kPictureWidth, kPictureHeight, packed.data()},
                                                     {RawFormat::kYuy2, kPictureWidth, kPictureHeight, yuy2.data()});
  EXPECT_GE(psnr.luma, 38.0);
  EXPECT_GE(psnr.chroma1, 30.0);
  EXPECT_GE(psnr.chroma2, 30.0);
}

// Converts the same picture under the automatic and under the plain processor type and compares
// the two results with each other, without a reference from ffmpeg.
TEST_F(ImageConversionTest, APlainProcessorTypeRunsPlainCodeInBothLibraries) {
  mediakit::ImageContext context;
  std::vector<Ipp8u> automatic(kPictureWidth * kPictureHeight * 2);
  std::vector<Ipp8u> plain(kPictureWidth * kPictureHeight * 2);
  ASSERT_NE(mediakit::UseAutomaticCpuType(), 0);
  // Makes sure that SIMD is on before it is switched off; otherwise the zeros checked below would
  // prove nothing. It also ties the test to x86 processors.
  EXPECT_NE(libyuv::TestCpuFlag(libyuv::kCpuHasSSE2), 0);
  ASSERT_EQ(ippiBGRToYCbCr422_8u_C3C2R(source_.data(), 3 * kPictureWidth, automatic.data(), 2 * kPictureWidth,
                                       {kPictureWidth, kPictureHeight}, context),
            ippStsNoErr);

  ASSERT_EQ(mediakit::ForceCpuType(mediakit::kCpuPlain), mediakit::kCpuPlain);
  EXPECT_EQ(libyuv::TestCpuFlag(libyuv::kCpuHasSSE2), 0);
  EXPECT_EQ(libyuv::TestCpuFlag(libyuv::kCpuHasAVX2), 0);
  EXPECT_EQ(av_get_cpu_flags(), 0);
  ASSERT_EQ(ippiBGRToYCbCr422_8u_C3C2R(source_.data(), 3 * kPictureWidth, plain.data(), 2 * kPictureWidth,
                                       {kPictureWidth, kPictureHeight}, context),
            ippStsNoErr);
  // Both libraries keep their processor flags for the whole process, so the automatic choice is
  // put back for whatever runs next.
  mediakit::UseAutomaticCpuType();
  const orvatest::ImagePsnr psnr =
      orvatest::Compare({RawFormat::kYuy2, kPictureWidth, kPictureHeight, plain.data()},
                        {RawFormat::kYuy2, kPictureWidth, kPictureHeight, automatic.data()});
  // Plain and SIMD code may round differently, but 50 dB leaves a mean squared error of only about
  // 0.65.
  EXPECT_GE(psnr.luma, 50.0);
  EXPECT_GE(psnr.chroma1, 50.0);
}

TEST(ImageConversionErrorTest, BadArgumentsAreRefusedAndNothingIsWritten) {
  mediakit::ImageContext context;
  std::vector<Ipp8u> in(64 * 8, 50);
  std::vector<Ipp8u> out(64 * 8, 0xA5);
  // Room for a 32x8 picture: 256 bytes of Y, then 16 * 4 = 64 bytes for each chroma plane, ending
  // at byte 384 of 512.
  Ipp8u* planes[3] = {out.data(), out.data() + 256, out.data() + 320};
  const int steps[3] = {32, 16, 16};
  // Each call spoils one argument of an otherwise valid set, so the status names that argument: an
  // odd width, an odd height, then a step of 63 where 32 pixels of two bytes need 64.
  EXPECT_EQ(ippiYCbCr422ToYCrCb420_8u_C2P3R(in.data(), 64, planes, steps, {31, 8}, context), ippStsSizeErr);
  EXPECT_EQ(ippiYCbCr422ToYCrCb420_8u_C2P3R(in.data(), 64, planes, steps, {32, 7}, context), ippStsSizeErr);
  EXPECT_EQ(ippiYCbCr422ToYCrCb420_8u_C2P3R(in.data(), 63, planes, steps, {32, 8}, context), ippStsStepErr);
  Ipp8u* missing[3] = {out.data(), nullptr, out.data() + 320};
  EXPECT_EQ(ippiYCbCr422ToYCrCb420_8u_C2P3R(in.data(), 64, missing, steps, {32, 8}, context), ippStsNullPtrErr);
  // The arguments are valid again here, so the refusal comes from the forced backend alone. This
  // case stands last because the context is shared with the calls above.
  context.ForceBackend(mediakit::ImageBackend::kOwn);
  EXPECT_EQ(ippiYCbCr422ToYCrCb420_8u_C2P3R(in.data(), 64, planes, steps, {32, 8}, context), ippStsNotSupportedModeErr);
  // The output is never refilled between the calls, so this one comparison covers all five of
  // them.
  EXPECT_EQ(out, std::vector<Ipp8u>(64 * 8, 0xA5));
}

}  // namespace
