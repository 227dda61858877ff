// End to end through castctl: the moving pattern and the still quadrants
// mixed picture in picture by the placement mixer, a text overlay, and two
// RTMP outputs to nginx, one at the capture size and one resized with
// padding; the recordings are read back with ffprobe, ffmpeg and tesseract.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture/test_pattern.h"
#include "castctl_run.h"
#include "core/plugins/processing/textstamp/textstamp_interfaces.h"
#include "engine_fixture.h"
#include "module_files.h"
#include "recording_probe.h"
#include "support/image_compare.h"
#include "support/nginx_rtmp.h"
#include "support/temp_dir.h"
#include "transform_graph.h"
#include "video_frames.h"

namespace enginetest {
namespace {

using orvatest::RawFormat;
using orvatest::RawImage;

constexpr int kRunSeconds = 15;
constexpr const char* kFrameTime = "7";

// One frame of `file` at kFrameTime, filtered by `filter`, as raw bytes.
std::vector<std::uint8_t> Frame(const std::filesystem::path& file, const std::string& filter, const char* format,
                                const std::filesystem::path& scratch) {
  std::filesystem::remove(scratch);
  EXPECT_TRUE(orvatest::RunFfmpeg(std::string("-ss ") + kFrameTime + " -i " + file.string() + " -frames:v 1 -vf " +
                                  filter + " -f rawvideo -pix_fmt " + format + " " + scratch.string()));
  return orvatest::ReadBytes(scratch);
}

double LumaPsnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int width, int height) {
  if (a.size() != b.size() || a.size() != static_cast<std::size_t>(width) * height) return 0;
  const RawImage x{RawFormat::kGray, width, height, a.data(), 0, false};
  const RawImage y{RawFormat::kGray, width, height, b.data(), 0, false};
  return orvatest::Compare(x, y).luma;
}

// textstamp's own rendering of a text item over a black bottom-up RGB32 frame
// of the broadcast's size, with the font, colours and alpha the engine gives
// a text overlay of that frame height, at the place position 1 gives it (1/20
// of the width from the left, 1/20 of the height from the top once shown top
// down). Written top-down as raw BGRA to `path`; answers the item's rectangle
// in the shown picture.
RECT RenderOverlayOverBlack(const wchar_t* text, int width, int height, const std::filesystem::path& path) {
  processingtest::RegisterModuleFile("textstamp.so");
  CComPtr<IBaseFilter> filter = processingtest::CreateFromModuleFile("textstamp.so", CLSID_OrvaTextOverlay);
  CComQIPtr<IOrvaTextOverlay> overlay(filter.p);
  if (!overlay) {
    ADD_FAILURE() << "no text overlay";
    return {};
  }
  LOGFONTW font{};
  font.lfHeight = -std::max(height / 20, 26);
  font.lfWeight = 400;
  std::wcsncpy(font.lfFaceName, L"Arial", LF_FACESIZE - 1);
  LONG index = -1;
  EXPECT_EQ(overlay->AddText(text, FALSE, font, RGB(255, 255, 255), RGB(0, 0, 0), &index), S_OK);
  RECT measured{0, 0, 100, 100};
  overlay->MeasureText(index, &measured);
  const LONG w = measured.right - measured.left, h = measured.bottom - measured.top;
  const LONG left = width / 20, top = 19 * height / 20 - h;
  overlay->SetItemRect(index, left, top, left + w, top + h);
  overlay->SetItemAlpha(index, 1.0);

  const CMediaType type = processingtest::FrameType(MEDIASUBTYPE_RGB32, width, height);
  processingtest::TransformGraph graph(type, filter, L"Overlay");
  EXPECT_EQ(graph.InputResult(), S_OK);
  EXPECT_EQ(graph.ConnectOutput(type), S_OK);
  const auto received = graph.Convert(std::vector<BYTE>(static_cast<std::size_t>(width) * height * 4, 0));
  if (received.size() != 1) {
    ADD_FAILURE() << "the overlay gave " << received.size() << " frames";
    return {};
  }
  const auto shown = orvatest::RowsReversed(received[0].payload, width * 4);
  orvatest::WriteBytes(path, shown.data(), shown.size());
  return RECT{left, height - top - h, left + w, height - top};
}

// The video's frame rate from the median step between its packets' decode
// times: a loaded machine may drop a frame now and then, which leaves the
// stream's grid as it is.
double FrameRate(const std::filesystem::path& file) {
  std::istringstream lines(orvatest::RunCommandOutput(
      "ffprobe -v error -select_streams v:0 -show_entries packet=dts_time -of csv=p=0 " + file.string()));
  std::vector<double> steps;
  double previous = -1;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line == "N/A") continue;
    const double time = std::stod(line);
    if (previous >= 0) steps.push_back(time - previous);
    previous = time;
  }
  if (steps.empty()) return 0;
  std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
  const double median = steps[steps.size() / 2];
  return median > 0 ? 1 / median : 0;
}

std::string Size(const std::filesystem::path& file) {
  return orvatest::RunCommandOutput(
      "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height "
      "-of csv=p=0 " +
      file.string());
}

class CastctlMixOverlayTest : public EngineTest {
 protected:
  std::filesystem::path Path(const char* name) const { return dir_.path() / name; }
  orvatest::TempDir dir_{"orva-mix-overlay"};
};

TEST_F(CastctlMixOverlayTest, MixedOverlaidAndResizedOutputsReachNginx) {
#if defined(__SANITIZE_THREAD__)
  // Under ThreadSanitizer the mixer and two 720p encoders fall so far behind real time on a
  // loaded machine that the engine's video watchdog ends the run ("Video Timeout"). The mixer's
  // and resizer's threads run under ThreadSanitizer in test_framemix2 and MixerAndResizerTest.
  GTEST_SKIP() << "a 720p mix with two encoders in real time";
#endif
  orvatest::NginxRtmpServer nginx;
  ASSERT_TRUE(nginx.Started()) << nginx.ErrorLog();
  UseSyntheticDevices();
  const int quadrants = IndexOf(engine_->VideoDeviceNames(), capture::kQuadrantsName);
  const std::string steps = "--put VideoSource=" + std::to_string(pattern_) +
                            " --put VideoSource2=" + std::to_string(quadrants) +
                            " --put VideoWidth=1280 --put VideoHeight=720 --put VideoFrameRate=30 --put VideoMixer=26"
                            " --put \"TextOverlayText=LIVE 12:34:56\" --put VideoEffect=1 --config OverlayAlpha=1.0"
                            " --config OverlayTextColor=FFFFFF --put VideoBitrate=4000 --config ResizeMode=2"
                            " --put DestinationURL=" +
                            nginx.Url() + "/a --put DestinationURL2=" + nginx.Url() +
                            "/b --call SetVideoResizeWidth=640,1 --call SetVideoResizeHeight=480,1";
  const CastctlOutcome run = RunCastctl("--broadcast " + std::to_string(kRunSeconds) + " " + steps, kRunSeconds);
  nginx.Stop();
  ASSERT_EQ(run.status, 0) << run.output;
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // The sanitizers slow the mixer and the two encoders below real time on a
  // loaded machine: there the run is checked for races and memory errors
  // only, not for its timing.
  GTEST_SKIP() << "recording checks need a real-time run";
#endif
  const auto a = nginx.Recording("a");
  const auto b = nginx.Recording("b");

  EXPECT_EQ(Size(a), "h264,1280,720\n");
  EXPECT_EQ(Size(b), "h264,640,480\n");
  for (const auto& file : {a, b}) {
    SCOPED_TRACE(file.string());
    EXPECT_EQ(Codec(file, "a:0"), "aac");
    // The whole run (a loaded machine may stop it a little late, never early).
    EXPECT_GE(PacketSpan(file, "v:0").Length(), kRunSeconds - 0.5);
    EXPECT_NEAR(FrameRate(file), 30, 1.5);
  }
  EXPECT_NEAR(PacketSpan(a, "v:0").Length(), PacketSpan(b, "v:0").Length(), 0.5);

  // The text, at the upper left (mode 1 on a bottom-up overlay), read back.
  const auto text = Path("text.png");
  ASSERT_TRUE(orvatest::RunFfmpeg(std::string("-ss ") + kFrameTime + " -i " + a.string() +
                                  " -frames:v 1 -vf crop=360:160:40:20,format=gray,negate " + text.string()));
  std::string read = orvatest::RunCommandOutput("tesseract " + text.string() + " stdout --psm 6 2>/dev/null");
  read.erase(std::remove_if(read.begin(), read.end(), [](unsigned char c) { return std::isspace(c); }), read.end());
  EXPECT_EQ(read, "LIVE12:34:56");
  // The text's rectangle against textstamp's own rendering of the item over black.
  const auto rendered = Path("rendered.bgra");
  const RECT item = RenderOverlayOverBlack(L"LIVE 12:34:56", 1280, 720, rendered);
  const int itemWidth = item.right - item.left, itemHeight = item.bottom - item.top;
  ASSERT_GT(itemWidth, 0);
  ASSERT_GT(itemHeight, 0);
  const std::string crop = "crop=" + std::to_string(itemWidth) + ":" + std::to_string(itemHeight) + ":" +
                           std::to_string(item.left) + ":" + std::to_string(item.top);
  const auto reference = Path("rendered.gray");
  ASSERT_TRUE(orvatest::RunFfmpeg(orvatest::RawInput(RawFormat::kBgr32, 1280, 720, rendered) + " -vf " + crop +
                                  " -f rawvideo -pix_fmt gray " + reference.string()));
  EXPECT_GE(LumaPsnr(Frame(a, crop, "gray", Path("item.raw")), orvatest::ReadBytes(reference), itemWidth, itemHeight),
            26);

  // The still quadrants in picture in picture at (960, 540, 1216, 684).
  const auto scratch = Path("frame.raw");
  const auto pip = Frame(a, "crop=256:144:960:540", "rgb24", scratch);
  ASSERT_EQ(pip.size(), 256u * 144 * 3);
  for (int q = 0; q < 4; ++q) {
    SCOPED_TRACE("quadrant " + std::to_string(q));
    const int x = q % 2 ? 192 : 64, y = q / 2 ? 108 : 36;
    const std::uint8_t* p = &pip[(static_cast<std::size_t>(y) * 256 + x) * 3];
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], capture::kQuadrantColours[q][c], 16) << "channel " << c;
  }
  // ffmpeg's own scale of the still picture (drawn here as a PPM).
  const auto still = Path("still.ppm");
  {
    std::ofstream out(still, std::ios::binary);
    out << "P6 1280 720 255\n";
    for (int y = 0; y < 720; ++y) {
      for (int x = 0; x < 1280; ++x)
        out.write(reinterpret_cast<const char*>(capture::kQuadrantColours[(y >= 360) * 2 + (x >= 640)]), 3);
    }
  }
  const auto scaled = Path("still.raw");
  ASSERT_TRUE(
      orvatest::RunFfmpeg("-i " + still.string() + " -vf scale=256:144 -f rawvideo -pix_fmt gray " + scaled.string()));
  EXPECT_GE(LumaPsnr(Frame(a, "crop=256:144:960:540", "gray", scratch), orvatest::ReadBytes(scaled), 256, 144), 28);

  // b: black bands above and below, the picture of a scaled between them.
  const auto padded = Frame(b, "null", "gray", scratch);
  ASSERT_EQ(padded.size(), 640u * 480);
  for (int y : {0, 30, 59, 420, 450, 479}) {
    const auto row = padded.begin() + y * 640;
    EXPECT_LE(*std::max_element(row, row + 640), 20) << "row " << y;
  }
  const std::vector<std::uint8_t> middle(padded.begin() + 60 * 640, padded.begin() + 420 * 640);
  EXPECT_GE(LumaPsnr(middle, Frame(a, "scale=640:360", "gray", scratch), 640, 360), 28);
}

}  // namespace
}  // namespace enginetest
