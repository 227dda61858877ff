// The codec page on a screen (Xvfb): graphrun shows the MPEG-2 encoder's
// page before it runs an H.264 clip through the decoder and the encoder,
// and the native front end shows the fifteen rows the page builds at
// activation, each with its label.
#include <gtest/gtest.h>

#include "frame_screen.h"
#include "graphrun_process.h"
#include "media_probe.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "support/xvfb_display.h"

namespace {

const std::string kDecoder = "avcunpack.so:{264DA7DD-CE74-472D-A2FD-796A1F0A379C}";
const std::string kEncoder = "m2vpack.so:{2327A344-BECC-4F4F-89C6-DABDC5143832}";
const std::string kNullRenderer = "nullrender.so:{C1F400A4-3F08-11D3-9F0B-006008039E37}";
// The page's rows in pixels: from y 10, 24 apart; a label from x 10 to half
// the page's width (237 units at 7 pixels per 4), 5 to 20 below the row's top.
constexpr int kRows = 15;
constexpr int kLabelRight = 237 * 7 / 4 / 2;

bool LabelShown(const orvatest::RgbImage& frame, int row) {
  const int margin = e2e::PageX(0);
  const int top = margin + 10 + 24 * row + 5;
  for (int y = top; y < top + 15; ++y) {
    for (int x = margin + 10; x < margin + kLabelRight; ++x) {
      const uint8_t* p = frame.At(x, y);
      if (p[0] < 110 && p[1] < 110 && p[2] < 110) return true;
    }
  }
  return false;
}

TEST(CodecPageScreenTest, ShowsFifteenLabelledRows) {
  orvatest::XvfbDisplay display;
  ASSERT_TRUE(display.Started()) << display.Why();
  display.UseForGtk();
  orvatest::TempDir dir("orva-codec-page");
  const auto clip = dir.path() / "clip.mp4";
  ASSERT_TRUE(
      e2e::MakeClip("-f lavfi -i testsrc2=size=320x240:rate=25 -t 2 -c:v libx264 -pix_fmt yuv420p -bf 3", clip));
  e2e::GraphrunProcess run("--source " + clip.string() + " --filter " + kDecoder + " --filter " + kEncoder +
                               " --sink " + kNullRenderer + " --pages-before m2vpack.so",
                           120);
  const auto frame = e2e::WaitForFrame(display);
  ASSERT_TRUE(frame) << run.Output();
  std::optional<orvatest::RgbImage> shot;
  EXPECT_TRUE(orvatest::WaitUntil([&] {
    shot = e2e::CaptureFrame(display, *frame);
    if (!shot) return false;
    for (int row = 0; row < kRows; ++row) {
      if (!LabelShown(*shot, row)) return false;
    }
    return true;
  })) << "not every row's label is on the screen";
  if (shot) EXPECT_FALSE(LabelShown(*shot, kRows)) << "a sixteenth row";
  e2e::ClickFrameButton(display, *frame, e2e::FrameButton::kCancel);
  EXPECT_EQ(run.Wait(), 0) << run.Output();
}

}  // namespace
