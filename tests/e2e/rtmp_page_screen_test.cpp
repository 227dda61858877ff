// The RTMP writer's page on a screen (Xvfb) while graphrun publishes an
// ffmpeg-made H.264/AAC clip live to nginx: the page says "Connected" and its
// bitrate texts change while it runs; Disconnect (a click) makes the
// publisher leave nginx (the recording stops growing, the writer reports
// itself disconnected). The writer then fails its next sample, which ends
// the run (and so the frame): a Connect has nothing left to resume.
#include <gtest/gtest.h>

#include <filesystem>

#include "clip_suite.h"
#include "frame_screen.h"
#include "graphrun_process.h"
#include "support/nginx_rtmp.h"
#include "support/wait_until.h"
#include "support/xvfb_display.h"

namespace e2e {
namespace {

constexpr int kClipSeconds = 20;
// Places in the page's template (dialog units).
constexpr int kDisconnectX = 85, kDisconnectY = 37;
struct Area {
  int x, y, width, height;
};
constexpr Area kStatusText{142, 33, 55, 8};
constexpr Area kStatisticsTexts{120, 263, 70, 70};
// "Connected" is about 60 pixels wide, "Not Connected" about 90.
constexpr int kNotConnectedWidth = 75;

// How far right the text of an area reaches: its rightmost dark pixel (-1 for none).
int TextExtent(const orvatest::RgbImage& frame, Area a) {
  int rightmost = -1;
  for (int y = PageY(a.y); y < PageY(a.y + a.height); ++y) {
    for (int x = PageX(a.x); x < PageX(a.x + a.width); ++x) {
      const uint8_t* p = frame.At(x, y);
      if (p[0] < 110 && p[1] < 110 && p[2] < 110) rightmost = std::max(rightmost, x);
    }
  }
  return rightmost;
}

std::vector<uint8_t> Pixels(const orvatest::RgbImage& frame, Area a) {
  std::vector<uint8_t> pixels;
  for (int y = PageY(a.y); y < PageY(a.y + a.height); ++y) {
    const uint8_t* row = frame.At(PageX(a.x), y);
    pixels.insert(pixels.end(), row, row + 3 * (PageX(a.x + a.width) - PageX(a.x)));
  }
  return pixels;
}

std::uintmax_t Size(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  return error ? 0 : size;
}

// The size once it has not changed for a second (0 when it kept changing).
std::uintmax_t SettledSize(const std::filesystem::path& file) {
  std::uintmax_t settled = 0;
  std::uintmax_t last = Size(file);
  auto since = std::chrono::steady_clock::now();
  orvatest::WaitUntil([&] {
    const std::uintmax_t now = Size(file);
    if (now != last) {
      last = now;
      since = std::chrono::steady_clock::now();
    }
    settled = last;
    return std::chrono::steady_clock::now() - since > std::chrono::seconds(1);
  });
  return settled;
}

class RtmpPageScreenTest : public ClipSuite {};

TEST_F(RtmpPageScreenTest, ShowsThePublishingAndDisconnects) {
  orvatest::XvfbDisplay display;
  ASSERT_TRUE(display.Started()) << display.Why();
  display.UseForGtk();
  const auto clip = Dir() / "long.mp4";
  ASSERT_TRUE(MakeClip(ClipArguments(kClipSeconds), clip));
  orvatest::NginxRtmpServer server;
  ASSERT_TRUE(server.Started()) << server.ErrorLog();
  GraphrunProcess run(
      "--live --source " + clip.string() + " --sink " + kRtmpWriter + " --dest " + server.Url() + "/paged --pages sink",
      kClipSeconds + 120);
  const auto frame = WaitForFrame(display);
  ASSERT_TRUE(frame) << run.Output();
  const auto recording = server.Recording("paged");

  // Connected, with statistics that change from one look to the next.
  std::optional<orvatest::RgbImage> first;
  std::optional<orvatest::RgbImage> later;
  ASSERT_TRUE(orvatest::WaitUntil([&] {
    later = CaptureFrame(display, *frame);
    if (!later) return false;
    const int width = TextExtent(*later, kStatusText) - PageX(kStatusText.x);
    if (width <= 0 || width >= kNotConnectedWidth) return false;
    if (!first) first = later;
    return Pixels(*first, kStatisticsTexts) != Pixels(*later, kStatisticsTexts);
  })) << run.Output();
  ASSERT_GT(Size(recording), 0u) << server.ErrorLog();

  // Disconnect: nginx sees the publisher go, the recording stops.
  ClickPage(display, *frame, kDisconnectX, kDisconnectY);
  const std::uintmax_t stopped = SettledSize(recording);
  EXPECT_GT(stopped, 0u);
  EXPECT_GE(run.WaitForLine(std::regex("event 0x80B5 EC_ORVA_RTMP_WRITER_STATUS status=1 .*"), 60000), 0)
      << run.Output();
  run.Wait();
  EXPECT_NE(server.ErrorLog().find("disconnect, client"), std::string::npos) << server.ErrorLog();
  EXPECT_EQ(Size(recording), stopped);
}

}  // namespace
}  // namespace e2e
