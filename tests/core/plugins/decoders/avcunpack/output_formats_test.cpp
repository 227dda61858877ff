// Every output format of avcunpack against ffmpeg's conversion of its own
// decode (-pix_fmt ...): planar, packed 4:2:2 and RGB in both orientations
// (a positive height is bottom-up) within 45 dB in each channel.
#include <gtest/gtest.h>

#include "h264_clips.h"
#include "support/image_compare.h"
#include "support/temp_dir.h"

namespace avctest {
namespace {

// The size is also written out in the clip's and AsBgr24's ffmpeg commands, so all of them must
// change together. At 176 pixels an RGB24 row is 528 bytes and an RGB565 row 352, both multiples
// of four, so bitmap rows need no padding and match ffmpeg's packed rows.
constexpr int kPictureWidth = 176;
constexpr int kPictureHeight = 144;

// One row ties the subtype asked of the decoder to ffmpeg's name for the same bytes and to the
// layout used for comparing. The three must agree, except that kBgr24 with another pixFmt makes
// the test convert both sides first.
struct Format {
  const char* name;
  GUID subtype;
  int height;  // negative: top-down
  const char* pixFmt;
  orvatest::RawFormat raw;  // how the frames are compared (RGB565 goes through bgr24)
};

class OutputFormatsTest : public ::testing::TestWithParam<Format> {};

// Raw frames of a format converted by ffmpeg to bgr24.
std::vector<std::uint8_t> AsBgr24(const std::vector<std::uint8_t>& frames, const char* pixFmt,
                                  const std::filesystem::path& folder, const std::string& name) {
  // The name keeps the two sides' files apart, as both are written to the same folder.
  const auto in = folder / (name + ".raw");
  const auto out = folder / (name + ".bgr24");
  orvatest::WriteBytes(in, frames.data(), frames.size());
  // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
  EXPECT_TRUE(orvatest::RunFfmpeg(std::string("-f rawvideo -pix_fmt ") + pixFmt + " -s 176x144 -i '" + in.string() +
                                  "' -pix_fmt bgr24 -f rawvideo '" + out.string() + "'"));
  return orvatest::ReadBytes(out);
}

TEST_P(OutputFormatsTest, EqualsFfmpegsConversionWithin45Decibels) {
  const Format& format = GetParam();
  orvatest::TempDir dir("orva-avcunpack");
  const auto clip = dir / "clip.mp4";
  ASSERT_TRUE(MakeClip("-f lavfi -i testsrc2=size=176x144:rate=25 -t 0.4 -c:v libx264", clip));
  Packets packets = ReadPackets(clip);
  const Decoded decoded = DecodeFrames(Avc1Type(packets), packets.frames,
                                       videotest::VideoType(format.subtype, kPictureWidth, format.height));
  ASSERT_EQ(decoded.run, S_OK);
  // 0.4 s at 25 fps makes 10 frames, the count that the divisions and loops below rely on.
  ASSERT_EQ(decoded.samples.size(), 10u);
  std::vector<std::uint8_t> ours;
  for (const videotest::Received& sample : decoded.samples)
    ours.insert(ours.end(), sample.bytes.begin(), sample.bytes.end());
  // The height sign only turns RGB rows around; YUV rows run top-down either way. So RGB32 at 144
  // is read bottom-up, while RGB32 at -144 and YUY2 at 144 are not.
  const bool bottomUp = format.height > 0 && format.raw != orvatest::RawFormat::kYv12 &&
                        format.raw != orvatest::RawFormat::kYuy2 && format.raw != orvatest::RawFormat::kUyvy;
  const auto reference = dir / "reference.raw";
  ASSERT_TRUE(orvatest::RunFfmpeg("-i '" + clip.string() + "' -pix_fmt " + format.pixFmt + " -f rawvideo '" +
                                  reference.string() + "'"));
  std::vector<std::uint8_t> theirs = orvatest::ReadBytes(reference);
  // Checked before theirs is cut into ten equal frames below.
  ASSERT_EQ(ours.size(), theirs.size());
  if (format.raw == orvatest::RawFormat::kYv12) {  // ffmpeg writes yuv420p: U before V
    // For YV12 this is 380160 / 10 = 38016 bytes.
    const size_t bytes = theirs.size() / 10;
    for (size_t i = 0; i < 10; ++i) {
      std::vector<std::uint8_t> frame(theirs.begin() + i * bytes, theirs.begin() + (i + 1) * bytes);
      orvatest::ExchangeChromaPlanes(frame, kPictureWidth, kPictureHeight);
      std::copy(frame.begin(), frame.end(), theirs.begin() + i * bytes);
    }
  }
  // This is the RGB565 case. Both sides take the same ffmpeg conversion, so what differs
  // afterwards was already different in the 16-bit pixels. Frames grow from 50688 to 76032 bytes,
  // and the row order stays, so bottomUp still holds.
  if (format.raw == orvatest::RawFormat::kBgr24 && std::string(format.pixFmt) != "bgr24") {
    ours = AsBgr24(ours, format.pixFmt, dir.path(), "ours");
    theirs = AsBgr24(theirs, format.pixFmt, dir.path(), "theirs");
  }
  const size_t frameBytes = orvatest::FrameBytes(format.raw, kPictureWidth, kPictureHeight);
  // Checked after the conversion, since the loop steps through the buffers by frameBytes.
  ASSERT_EQ(ours.size(), 10 * frameBytes);
  for (size_t i = 0; i < 10; ++i) {
    orvatest::RawImage mine{format.raw, kPictureWidth, kPictureHeight, ours.data() + i * frameBytes};
    mine.bottomUp = bottomUp;
    const orvatest::RawImage reference{format.raw, kPictureWidth, kPictureHeight, theirs.data() + i * frameBytes};
    const orvatest::ImagePsnr psnr = orvatest::Compare(mine, reference);
    // The worst of the three channels has to reach the limit, so a good one cannot hide a bad one.
    EXPECT_GE(std::min({psnr.luma, psnr.chroma1, psnr.chroma2}), 45.0) << "frame " << i;
  }
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, OutputFormatsTest,
    ::testing::Values(
        Format{"YV12", MEDIASUBTYPE_YV12, kPictureHeight, "yuv420p", orvatest::RawFormat::kYv12},
        Format{"YUY2", MEDIASUBTYPE_YUY2, kPictureHeight, "yuyv422", orvatest::RawFormat::kYuy2},
        Format{"UYVY", MEDIASUBTYPE_UYVY, kPictureHeight, "uyvy422", orvatest::RawFormat::kUyvy},
        Format{"RGB32BottomUp", MEDIASUBTYPE_RGB32, kPictureHeight, "bgr0", orvatest::RawFormat::kBgr32},
        Format{"RGB32TopDown", MEDIASUBTYPE_RGB32, -kPictureHeight, "bgr0", orvatest::RawFormat::kBgr32},
        Format{"ARGB32BottomUp", MEDIASUBTYPE_ARGB32, kPictureHeight, "bgr0", orvatest::RawFormat::kBgr32},
        Format{"RGB24BottomUp", MEDIASUBTYPE_RGB24, kPictureHeight, "bgr24", orvatest::RawFormat::kBgr24},
        Format{"RGB24TopDown", MEDIASUBTYPE_RGB24, -kPictureHeight, "bgr24", orvatest::RawFormat::kBgr24},
        Format{"RGB565BottomUp", MEDIASUBTYPE_RGB565, kPictureHeight, "rgb565le", orvatest::RawFormat::kBgr24},
        Format{"RGB565TopDown", MEDIASUBTYPE_RGB565, -kPictureHeight, "rgb565le", orvatest::RawFormat::kBgr24}),
    [](const ::testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace avctest
