// The mixer's pictures against ffmpeg's filter graph composing the same
// frames: two testsrc2 frames side by side, as picture in picture (the inset
// at half size, drawn with supersampling) and partly outside the output,
// scaled with the same interpolation and overlaid on black; input and
// output formats spread over the cases. UYVY output is YUY2 output with its
// bytes reordered.
#include <gtest/gtest.h>

#include <string>

#include "mixer_fixture.h"
#include "support/image_compare.h"
#include "support/temp_dir.h"

namespace mixertest {
namespace {

using orvatest::RawFormat;

constexpr int kOutWidth = 640;
constexpr int kOutHeight = 360;
constexpr int kWidthA = 320;
constexpr int kHeightA = 240;
constexpr int kWidthB = 320;
constexpr int kHeightB = 180;

struct Format {
  RawFormat raw;
  const GUID* subtype;
};
const Format kI420{RawFormat::kI420, &MEDIASUBTYPE_I420};
const Format kYv12{RawFormat::kYv12, &MEDIASUBTYPE_YV12};
const Format kYuy2{RawFormat::kYuy2, &MEDIASUBTYPE_YUY2};
const Format kUyvy{RawFormat::kUyvy, &MEDIASUBTYPE_UYVY};
const Format kRgb24{RawFormat::kBgr24, &MEDIASUBTYPE_RGB24};

struct Layout {
  RECT a;
  RECT b;
  const char* flagsA;  // ffmpeg's scaler for each input
  const char* flagsB;
};
const Layout kSideBySide{{0, 0, 320, 360}, {320, 0, 640, 360}, "bicubic", "bicubic"};
// The inset at half its size: supersampling, as ffmpeg's area filter.
const Layout kPictureInPicture{{0, 0, 640, 360}, {400, 200, 560, 290}, "bicubic", "area"};
// Input A beyond the left and top edges, input B beyond the right and bottom.
const Layout kPartlyOutside{{-100, -60, 540, 420}, {480, 240, 800, 420}, "bicubic", "bicubic"};

struct CompositionCase {
  const char* name;
  Layout layout;
  Format a;
  Format b;
  Format output;
};
void PrintTo(const CompositionCase& c, std::ostream* out) { *out << c.name; }

const CompositionCase kCompositionCases[] = {
    {"SideBySideI420AndYv12IntoYv12", kSideBySide, kI420, kYv12, kYv12},
    {"SideBySideYuy2AndUyvyIntoI420", kSideBySide, kYuy2, kUyvy, kI420},
    {"SideBySideRgb24AndI420IntoYuy2", kSideBySide, kRgb24, kI420, kYuy2},
    {"PictureInPictureI420AndYuy2IntoUyvy", kPictureInPicture, kI420, kYuy2, kUyvy},
    {"PictureInPictureYv12AndRgb24IntoI420", kPictureInPicture, kYv12, kRgb24, kI420},
    {"PictureInPictureUyvyAndI420IntoYuy2", kPictureInPicture, kUyvy, kI420, kYuy2},
    {"PartlyOutsideI420IntoI420", kPartlyOutside, kI420, kI420, kI420},
    {"PartlyOutsideYuy2IntoYuy2", kPartlyOutside, kYuy2, kYuy2, kYuy2},
};

bool IsPlanarRaw(RawFormat format) { return format == RawFormat::kI420 || format == RawFormat::kYv12; }

// The luma of a rectangle of an output frame.
orvatest::Channel LumaOf(const std::vector<BYTE>& frame, RawFormat format, const RECT& r) {
  if (IsPlanarRaw(format)) {
    return {frame.data() + r.top * kOutWidth + r.left, kOutWidth, 1, r.right - r.left, r.bottom - r.top};
  }
  const int first = format == RawFormat::kUyvy ? 1 : 0;
  return {frame.data() + 2 * (r.top * kOutWidth + r.left) + first, 2 * kOutWidth, 2, r.right - r.left,
          r.bottom - r.top};
}

std::string ScaleFilter(const char* input, const RECT& r, const char* flags, const char* format, const char* label) {
  return std::string("[") + input + "]scale=" + std::to_string(r.right - r.left) + ":" +
         std::to_string(r.bottom - r.top) + ":flags=" + flags + ",format=" + format + "[" + label + "];";
}

class MixerCompositionTest : public MixerGraphTest, public ::testing::WithParamInterface<CompositionCase> {
 protected:
  // A testsrc2 frame in the format, as the mixer's input takes it (RGB24
  // bottom-up, YV12 with V before U), and the file ffmpeg reads it from.
  std::vector<BYTE> Pattern(const Format& format, int width, int height, const char* name,
                            std::filesystem::path* file) {
    *file = dir_ / name;
    EXPECT_TRUE(orvatest::RunFfmpeg("-f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
                                    std::to_string(height) + ":rate=1 -frames:v 1 -f rawvideo -pix_fmt " +
                                    orvatest::FfmpegPixFmt(format.raw) + " " + file->string()));
    std::vector<BYTE> frame = orvatest::ReadBytes(*file);
    if (format.raw == RawFormat::kYv12) orvatest::ExchangeChromaPlanes(frame, width, height);
    if (format.raw == RawFormat::kBgr24) frame = orvatest::RowsReversed(frame, 3 * width);
    return frame;
  }

  // ffmpeg's composition: both inputs scaled into their rectangles and
  // overlaid on black, in the output's format.
  std::vector<BYTE> Reference(const CompositionCase& c, const std::filesystem::path& a,
                              const std::filesystem::path& b) {
    const bool planar = IsPlanarRaw(c.output.raw);
    const char* work = planar ? "yuv420p" : "yuv422p";
    const char* overlay = planar ? "yuv420" : "yuv422";
    const Layout& l = c.layout;
    const std::string graph =
        ScaleFilter("0", l.a, l.flagsA, work, "a") + ScaleFilter("1", l.b, l.flagsB, work, "b") + "[2]format=" + work +
        "[bg];[bg][a]overlay=" + std::to_string(l.a.left) + ":" + std::to_string(l.a.top) + ":format=" + overlay +
        "[t];[t][b]overlay=" + std::to_string(l.b.left) + ":" + std::to_string(l.b.top) + ":format=" + overlay;
    const std::filesystem::path out = dir_ / "reference.raw";
    EXPECT_TRUE(orvatest::RunFfmpeg(
        orvatest::RawInput(c.a.raw, kWidthA, kHeightA, a) + " " + orvatest::RawInput(c.b.raw, kWidthB, kHeightB, b) +
        " -f lavfi -i color=c=black:s=" + std::to_string(kOutWidth) + "x" + std::to_string(kOutHeight) +
        ":r=1 -filter_complex \"" + graph + "\" -frames:v 1 -f rawvideo -pix_fmt " +
        orvatest::FfmpegPixFmt(c.output.raw) + " " + out.string()));
    std::vector<BYTE> frame = orvatest::ReadBytes(out);
    if (c.output.raw == RawFormat::kYv12) orvatest::ExchangeChromaPlanes(frame, kOutWidth, kOutHeight);
    return frame;
  }

  // The mixer's composition of the two frames in that output format.
  std::vector<BYTE> Mix(const CompositionCase& c, const Format& output, const std::vector<BYTE>& a,
                        const std::vector<BYTE>& b) {
    EXPECT_SUCCEEDED(placement->SetOutputSize(kOutWidth, kOutHeight));
    PushSource* sourceA = AddSource(InputType(*c.a.subtype, kWidthA, kHeightA));
    PushSource* sourceB = AddSource(InputType(*c.b.subtype, kWidthB, kHeightB));
    ProbeRenderer* probe = ConnectProbe(OutputType(*output.subtype, kOutWidth, kOutHeight));
    EXPECT_EQ(placement->SetPlacement(0, &c.layout.a), S_OK);
    EXPECT_EQ(placement->SetPlacement(1, &c.layout.b), S_OK);
    EXPECT_SUCCEEDED(control->Run());
    EXPECT_EQ(sourceA->Push(a, 0, 400000), S_OK);
    EXPECT_EQ(sourceB->Push(b, 0, 400000), S_OK);
    if (!probe->WaitForSamples(1)) return {};
    control->Stop();
    return probe->Received()[0].payload;
  }

  orvatest::TempDir dir_{"orva-mixer"};
};

TEST_P(MixerCompositionTest, MatchesFfmpegsScaleAndOverlay) {
  const CompositionCase& c = GetParam();
  std::filesystem::path fileA;
  std::filesystem::path fileB;
  const std::vector<BYTE> a = Pattern(c.a, kWidthA, kHeightA, "a.raw", &fileA);
  const std::vector<BYTE> b = Pattern(c.b, kWidthB, kHeightB, "b.raw", &fileB);
  const std::vector<BYTE> reference = Reference(c, fileA, fileB);
  const std::vector<BYTE> mixed = Mix(c, c.output, a, b);
  ASSERT_EQ(mixed.size(), reference.size());
  const orvatest::ImagePsnr psnr = orvatest::Compare({c.output.raw, kOutWidth, kOutHeight, mixed.data()},
                                                     {c.output.raw, kOutWidth, kOutHeight, reference.data()});
  EXPECT_GE(psnr.luma, 35.0);
  EXPECT_GE(psnr.chroma1, 30.0);
  EXPECT_GE(psnr.chroma2, 30.0);
  // The half-size inset is drawn with supersampling: nearly ffmpeg's area
  // filter (cubic stays about 40 dB from it on this pattern).
  if (c.layout.flagsB == std::string("area")) {
    EXPECT_GE(orvatest::Psnr(LumaOf(mixed, c.output.raw, c.layout.b), LumaOf(reference, c.output.raw, c.layout.b)),
              48.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MixerCompositionTest, ::testing::ValuesIn(kCompositionCases),
                         [](const ::testing::TestParamInfo<CompositionCase>& info) { return info.param.name; });

class MixerPackedOutputTest : public MixerCompositionTest {};

TEST_F(MixerPackedOutputTest, UyvyIsYuy2ByteSwapped) {
  const CompositionCase c = kCompositionCases[3];
  std::filesystem::path fileA;
  std::filesystem::path fileB;
  const std::vector<BYTE> a = Pattern(c.a, kWidthA, kHeightA, "a.raw", &fileA);
  const std::vector<BYTE> b = Pattern(c.b, kWidthB, kHeightB, "b.raw", &fileB);
  const std::vector<BYTE> uyvy = Mix(c, kUyvy, a, b);
  TearDown();
  SetUp();
  std::vector<BYTE> yuy2 = Mix(c, kYuy2, a, b);
  ASSERT_EQ(yuy2.size(), uyvy.size());
  ASSERT_FALSE(yuy2.empty());
  for (size_t i = 0; i + 1 < yuy2.size(); i += 2) std::swap(yuy2[i], yuy2[i + 1]);
  EXPECT_TRUE(yuy2 == uyvy);
}

}  // namespace
}  // namespace mixertest
