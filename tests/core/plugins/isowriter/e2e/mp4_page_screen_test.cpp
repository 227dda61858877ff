// The MP4 writer's page on a screen (Xvfb): graphrun shows it before the
// run, a user types 10000 into "Segment Duration:" and presses OK, and the
// run writes clip000... files cut at the first key frame past each 10 s.
#include <gtest/gtest.h>

#include <filesystem>

#include "frame_screen.h"
#include "graphrun_process.h"
#include "mp4_graphrun_support.h"
#include "support/xvfb_display.h"

namespace mp4e2e {
namespace {

// The middle of the "Segment Duration:" edit in the page's template (90, 108, 61 x 14).
constexpr int kSegmentEditX = 90 + 30;
constexpr int kSegmentEditY = 108 + 7;

TEST(Mp4PageScreenTest, ASegmentDurationTypedBeforeTheRunCutsTheFiles) {
  orvatest::XvfbDisplay display;
  ASSERT_TRUE(display.Started()) << display.Why();
  display.UseForGtk();
  const std::string clip = Clip(ClipKind::kLongH264Aac);
  ASSERT_FALSE(clip.empty());
  const auto folder = ScratchDir().path() / "paged";
  std::filesystem::create_directories(folder);
  e2e::GraphrunProcess run("--source " + clip + " --sink " + kMuxer + " --dest " + (folder / "clip%03d.mp4").string() +
                               " --pages-before sink",
                           180);
  const auto frame = e2e::WaitForFrame(display);
  ASSERT_TRUE(frame) << run.Output();
  e2e::TypeInto(display, *frame, kSegmentEditX, kSegmentEditY, "10000");
  e2e::ClickFrameButton(display, *frame, e2e::FrameButton::kOk);
  ASSERT_EQ(run.Wait(), 0) << run.Output();
  // Key frames every 1.92 s: each file but the last holds 11.52 s.
  for (const char* name : {"clip000.mp4", "clip001.mp4", "clip002.mp4"}) {
    EXPECT_EQ(CountPackets((folder / name).string(), "v"), 288) << name;
  }
  EXPECT_TRUE(std::filesystem::exists(folder / "clip003.mp4"));
  EXPECT_FALSE(std::filesystem::exists(folder / "clip004.mp4"));
}

}  // namespace
}  // namespace mp4e2e
