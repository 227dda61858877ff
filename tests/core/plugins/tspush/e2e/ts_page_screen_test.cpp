// The TS writer's page on a screen (Xvfb): graphrun shows it before the
// run, a user types 10 into the segment size and presses OK, and the run
// writes segments of about 10 s (ffprobe).
#include <gtest/gtest.h>

#include <cstdio>

#include "frame_screen.h"
#include "graphrun_process.h"
#include "support/temp_dir.h"
#include "ts_clips.h"
#include "ts_e2e_support.h"

namespace tse2e {
namespace {

// The edit's middle in the page's template (108, 10, 59 x 14).
constexpr int kEditX = 108 + 29;
constexpr int kEditY = 10 + 7;

double Duration(const std::filesystem::path& file) {
  int status = -1;
  const std::string text = orvatest::RunCommandOutput(
      "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file.string() + "'", &status);
  return status == 0 ? std::atof(text.c_str()) : -1;
}

TEST(TsPageScreenTest, ASegmentSizeTypedBeforeTheRunCutsTheFiles) {
  orvatest::XvfbDisplay display;
  ASSERT_TRUE(display.Started()) << display.Why();
  display.UseForGtk();
  const auto clip = ScratchDir() / "paged.mp4";
  ASSERT_TRUE(
      MakeClip("-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
               "-t 25 -c:v libx264 -g 50 -pix_fmt yuv420p -c:a aac -ac 2",
               clip));
  const auto folder = ScratchDir() / "paged";
  std::filesystem::create_directories(folder);
  e2e::GraphrunProcess run("--source " + clip.string() + " --sink " + kTsWriter + " --dest " +
                               (folder / "seg%03d.ts").string() + " --pages-before sink",
                           180);
  const auto frame = e2e::WaitForFrame(display);
  ASSERT_TRUE(frame) << run.Output();
  e2e::TypeInto(display, *frame, kEditX, kEditY, "10");
  e2e::ClickFrameButton(display, *frame, e2e::FrameButton::kOk);
  ASSERT_EQ(run.Wait(), 0) << run.Output();
  const double expected[] = {10, 10, 5};
  for (int i = 0; i < 3; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "seg%03d.ts", i + 1);
    EXPECT_NEAR(Duration(folder / name), expected[i], 0.5) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "seg004.ts"));
}

}  // namespace
}  // namespace tse2e
