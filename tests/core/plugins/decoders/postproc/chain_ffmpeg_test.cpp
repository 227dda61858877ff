// The chain's library conversions and resizes against ffmpeg's scale filter
// on the same testsrc2 picture: at least 40 dB PSNR for each pair, each
// interpolation (point, bilinear, area) and each packed format.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/plugins/decoders/postproc/video_processing.h"
#include "picture_fixture.h"
#include "support/temp_dir.h"

namespace {

// Source and Reference have 320x240 written out in their commands, so a change here must be made
// there too.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr double kMinimumPsnr = 40;

// Pairs a library format with ffmpeg's name for the same byte order in memory. The library's RGB
// formats store blue first, hence bgr24 and bgr0.
struct Format {
  UMC::ColorFormat kit;
  const char* ffmpeg;
};

constexpr Format kYuv420{UMC::YUV420, "yuv420p"};
constexpr Format kNv12{UMC::NV12, "nv12"};
constexpr Format kYuy2{UMC::YUY2, "yuyv422"};
constexpr Format kUyvy{UMC::UYVY, "uyvy422"};
constexpr Format kRgb24{UMC::RGB24, "bgr24"};
constexpr Format kRgb32{UMC::RGB32, "bgr0"};
constexpr Format kRgb565{UMC::RGB565, "rgb565le"};

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  // istreambuf_iterator reads the bytes as they are, without skipping whitespace. A file that
  // cannot be opened gives an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

class ChainFfmpegTest : public ::testing::Test {
 protected:
  // testsrc2's first picture in the format.
  std::vector<uint8_t> Source(const Format& format) {
    // The file is named after the format and stays in dir_, where Reference picks it up, so Source
    // must have run for a format before Reference does.
    const auto path = dir_ / (std::string("source.") + format.ffmpeg);
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=1 -frames:v 1 "
        "-pix_fmt " +
        std::string(format.ffmpeg) + " -f rawvideo '" + path.string() + "'";
    // EXPECT because the method returns a value; the command in the message can be run by hand.
    EXPECT_EQ(orvatest::RunCommand(command), 0) << command;
    return ReadAll(path);
  }

  // What ffmpeg's scale filter makes of the source.
  std::vector<uint8_t> Reference(const Format& from, const Format& to, int width, int height, const char* flags) {
    const auto in = dir_ / (std::string("source.") + from.ffmpeg);
    const auto out = dir_ / "reference.raw";
    // The source goes in as raw bytes, so ffmpeg starts from the same picture as the chain. The
    // format filter behind scale fixes the output layout.
    const std::string command = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt " + std::string(from.ffmpeg) +
                                " -s 320x240 -i '" + in.string() + "' -vf scale=" + std::to_string(width) + ":" +
                                std::to_string(height) + ":flags=" + flags + ",format=" + to.ffmpeg + " -f rawvideo '" +
                                out.string() + "'";
    EXPECT_EQ(orvatest::RunCommand(command), 0) << command;
    return ReadAll(out);
  }

  // The chain's picture of the source in the other format and size.
  std::vector<uint8_t> Chain(std::vector<uint8_t>& source, const Format& from, const Format& to, int width, int height,
                             int interpolation) {
    UMC::VideoData in, out;
    chaintest::DescribeRaw(in, kWidth, kHeight, from.kit, source);
    // The target starts out all zero, so parts that the chain leaves unwritten count as errors in
    // the PSNR.
    chaintest::MakePicture(out, width, height, to.kit, [](int, int, int) { return 0; });
    UMC::VideoProcessing chain;
    UMC::VideoProcessingParams params;
    params.m_lInterpolation = interpolation;
    // The interpolation reaches the chain through Init, which therefore comes before GetFrame.
    chain.Init(&params);
    EXPECT_EQ(chain.GetFrame(&in, &out), UMC::UMC_OK);
    return chaintest::RawBytes(out);
  }

  orvatest::TempDir dir_{"orva-chain-ffmpeg"};
};

TEST_F(ChainFfmpegTest, LibraryConversionsMatchFfmpegs) {
  const std::pair<Format, Format> pairs[] = {{kYuv420, kRgb24}, {kRgb24, kYuv420},  {kYuy2, kRgb32},
                                             {kNv12, kYuv420},  {kUyvy, kYuy2},     {kRgb32, kUyvy},
                                             {kYuv420, kYuy2},  {kRgb565, kYuv420}, {kYuv420, kNv12}};
  for (const auto& [from, to] : pairs) {
    std::vector<uint8_t> source = Source(from);
    // The size stays the same, so this tests the format conversion. Interpolation 2 is the
    // counterpart of ffmpeg's bilinear flag.
    const std::vector<uint8_t> ours = Chain(source, from, to, kWidth, kHeight, 2);
    const std::vector<uint8_t> theirs = Reference(from, to, kWidth, kHeight, "bilinear");
    // RGB32 alone passes 4, its bytes per pixel, since the fourth byte of bgr0 carries no colour.
    EXPECT_GE(chaintest::Psnr(ours, theirs, to.kit == UMC::RGB32 ? 4 : 0), kMinimumPsnr)
        << from.ffmpeg << " -> " << to.ffmpeg;
  }
}

TEST_F(ChainFfmpegTest, ResizesMatchFfmpegsForEachInterpolation) {
  struct Case {
    Format format;
    int width;
    int height;
    int interpolation;
    const char* flags;
  };
  // Interpolation 1 goes with neighbor, 2 with bilinear and 8 with area. The sizes cover even
  // halving and doubling, 1.5 times larger (480x360), and 100x70, where width and height shrink by
  // different ratios, 3.2 and about 3.43.
  const Case cases[] = {{kYuv420, 160, 120, 1, "neighbor"}, {kYuv420, 160, 120, 2, "bilinear"},
                        {kYuv420, 100, 70, 8, "area"},      {kYuv420, 480, 360, 2, "bilinear"},
                        {kUyvy, 160, 120, 2, "bilinear"},   {kYuy2, 200, 150, 8, "area"},
                        {kRgb32, 200, 150, 8, "area"},      {kRgb24, 640, 480, 1, "neighbor"}};
  for (const Case& c : cases) {
    std::vector<uint8_t> source = Source(c.format);
    // A copy from before the run, since Chain takes the source by a reference it could write
    // through.
    const std::vector<uint8_t> original = source;
    const std::vector<uint8_t> ours = Chain(source, c.format, c.format, c.width, c.height, c.interpolation);
    // Source has already written this format's file in this round, which Reference reads again.
    const std::vector<uint8_t> theirs = Reference(c.format, c.format, c.width, c.height, c.flags);
    EXPECT_GE(chaintest::Psnr(ours, theirs, c.format.kit == UMC::RGB32 ? 4 : 0), kMinimumPsnr)
        << c.format.ffmpeg << " " << c.width << "x" << c.height << " " << c.flags;
    EXPECT_EQ(source, original) << c.format.ffmpeg;  // the input is never written
  }
}

}  // namespace
