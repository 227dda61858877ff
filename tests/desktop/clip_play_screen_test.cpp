// Clips on air from the program's clip list, end to end: two ffmpeg-made
// clips (x264 with B-pyramids, AAC) added through the "Add File" chooser
// while on air to nginx, the first played, rolling on to the second at its
// end, then back to the live test pattern; what went on air is read back
// from nginx's recording, the list's marks and time label from the screen,
// and the list saved at Exit is there at the next start.
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "broadcast_screen_fixture.h"
#include "dialog/clip_list.h"
#include "support/wait_until.h"

namespace desktoptest {
namespace {

using Strings = std::vector<std::string>;

// A 5 s clip of the moving test picture with only `keep` of its colour channels, and a tone.
void MakeClip(const std::filesystem::path& file, const char* keep) {
  const std::string command =
      "timeout -k 5 60 ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=320x240:r=25:d=5," + std::string(keep) +
      " -f lavfi -i sine=f=440:r=48000:d=5 -c:v libx264 -bf 3 -x264-params b-pyramid=normal -pix_fmt yuv420p"
      " -c:a aac -b:a 96k -shortest '" +
      file.string() + "'";
  ASSERT_EQ(orvatest::RunCommand(command), 0) << command;
}

// What the video frames of a recording show, in order and with repeats folded: "red", "blue" (the clips)
// or "pattern" (the live bars: many colours along a row); frames that are none of them are left out.
Strings Pictures(const std::filesystem::path& recording) {
  constexpr int kWidth = 16, kHeight = 4;
  const std::string pixels =
      orvatest::RunCommandOutput("ffmpeg -threads 1 -v quiet -nostdin -i '" + recording.string() +
                                 "' -map 0:v:0 -vf scale=" + std::to_string(kWidth) + ":" + std::to_string(kHeight) +
                                 ",format=rgb24 -f rawvideo - 2>/dev/null");
  constexpr size_t kFrame = kWidth * kHeight * 3;
  Strings pictures;
  for (size_t frame = 0; frame + kFrame <= pixels.size(); frame += kFrame) {
    const auto* p = reinterpret_cast<const unsigned char*>(pixels.data() + frame);
    long sum[3] = {};
    for (size_t i = 0; i < kFrame; ++i) sum[i % 3] += p[i];
    std::set<int> rowColours;  // along the row at a quarter of the height, as the bars show
    for (int x = 0; x < kWidth; ++x) {
      const unsigned char* q = p + (kWidth * (kHeight / 4) + x) * 3;
      rowColours.insert((q[0] >> 6) << 4 | (q[1] >> 6) << 2 | (q[2] >> 6));
    }
    const long bright = 40L * kWidth * kHeight;
    std::string picture = sum[0] > bright && sum[0] > 3 * (sum[1] + sum[2])   ? "red"
                          : sum[2] > bright && sum[2] > 3 * (sum[0] + sum[1]) ? "blue"
                          : rowColours.size() >= 5                            ? "pattern"
                                                                              : "";
    if (!picture.empty() && (pictures.empty() || pictures.back() != picture)) pictures.push_back(picture);
  }
  return pictures;
}

std::string Joined(const Strings& parts) {
  std::string text;
  for (const std::string& part : parts) text += part + " ";
  return text;
}

class ClipPlayScreenTest : public BroadcastScreenTest {
 protected:
  // "Add File": the open chooser takes the whole path in its location field.
  void AddFile(const std::filesystem::path& clip) {
    const std::string windowsBefore = VisibleWindows();
    ClickAt(Pixels(352, 294, 34, 14));
    const std::string chooser = WaitForNewWindow(windowsBefore);
    ASSERT_FALSE(chooser.empty()) << "no file chooser";
    display_.Xdotool("windowfocus --sync " + chooser);
    display_.Xdotool("key --delay 50 ctrl+l");
    display_.Xdotool("type --delay 30 '" + clip.string() + "'");
    // A Return may first close the location's completion popup: pressed on the chooser until the clip is added.
    const std::string added = "Adding action 0 for file: " + clip.string();
    ASSERT_TRUE(orvatest::WaitUntil([&] {
      if (ProgramLog().find(added) != std::string::npos) return true;
      if (VisibleWindows().find(chooser) == std::string::npos) return false;
      PressKeyIn(chooser, "Return");
      return false;
    })) << "not added: "
        << clip;
  }

  const RECT list_ = Pixels(352, 204, 220, 86);
};

TEST_F(ClipPlayScreenTest, ClipsAddedOnAirPlayRollOnAndGiveWayToTheLiveSourceAndTheListIsKept) {
  const std::filesystem::path red = dir_.path() / "red.mp4", blue = dir_.path() / "blue.mp4";
  MakeClip(red, "lutrgb=g=0:b=0");
  MakeClip(blue, "lutrgb=r=0:g=0");
  RegisterRealEngine();
  Start();
  SignIn();
  CreateEvent("Clip Show", false);
  ClickAt(BroadcastButton());
  ASSERT_TRUE(orvatest::WaitUntil([&] { return OnAir(); })) << "not on air";

  AddFile(red);
  AddFile(blue);
  // Both items are listed (two video pictures), in the order added, nothing playing.
  const auto listed = [&](const orvatest::RgbImage& shot) {
    return Bands(Find(shot, list_, tavoran::kVideoFileColour).rows).size() == 2;
  };
  auto shot = ShotWhen(listed);
  ASSERT_TRUE(shot && listed(*shot)) << "the two clips in the list";
  const std::vector<std::set<int>> items = Bands(Find(*shot, list_, tavoran::kVideoFileColour).rows);
  EXPECT_TRUE(Find(*shot, list_, tavoran::kPlayingMarkColour).rows.empty());
  const auto markedOnly = [&](const orvatest::RgbImage& image, size_t item) {
    return Within(Find(image, list_, tavoran::kPlayingMarkColour).rows, items[item]);
  };

  // Play File on the first: its mark, and the time label counts (three different texts while it plays).
  const int left = Find(*shot, list_, tavoran::kVideoFileColour).left;
  ClickAt(POINT{left + 40, (*items[0].begin() + *items[0].rbegin()) / 2});
  ClickAt(Pixels(464, 294, 36, 14));
  const RECT label = Pixels(506, 297, 66, 10);
  std::set<std::vector<uint8_t>> labels;
  shot = ShotWhen([&](const orvatest::RgbImage& image) {
    if (!markedOnly(image, 0)) return false;
    std::vector<uint8_t> text;
    for (int y = label.top; y < label.bottom; ++y) {
      for (int x = label.left; x < label.right; ++x) text.insert(text.end(), image.At(x, y), image.At(x, y) + 3);
    }
    labels.insert(text);
    return labels.size() >= 3;
  });
  ASSERT_TRUE(shot && markedOnly(*shot, 0)) << "the playing mark on the first clip";
  EXPECT_GE(labels.size(), 3u) << "the time label did not count";

  // Its end (behaviour 0, "Roll to Next Clip") moves the mark to the second.
  shot = ShotWhen([&](const orvatest::RgbImage& image) { return markedOnly(image, 1); });
  ASSERT_TRUE(shot && markedOnly(*shot, 1)) << "the playing mark on the second clip";

  // "Switch To Live Source": the mark goes and the live test pattern is on air again.
  ClickAt(Pixels(352, 312, 80, 14));
  shot = ShotWhen([&](const orvatest::RgbImage& image) {
    return Find(image, list_, tavoran::kPlayingMarkColour).rows.empty() && ShowsThePattern(image, EngineSlot());
  });
  EXPECT_TRUE(shot && Find(*shot, list_, tavoran::kPlayingMarkColour).rows.empty()) << "a mark after the switch";
  const std::filesystem::path recording = nginx_.Recording(kStream);
  const Strings onAir = {"pattern", "red", "blue", "pattern"};
  Strings pictures;
  EXPECT_TRUE(orvatest::WaitUntil([&] {
    pictures = Pictures(recording);
    return pictures == onAir;
  })) << "nginx's recording shows: "
      << Joined(pictures);

  // F6 stops the broadcast, then Exit (the event archived) saves the list; the next start shows both
  // clips again.
  display_.Xdotool("windowfocus --sync " + window_);
  display_.Xdotool("key --window " + window_ + " F6");
  ASSERT_TRUE(orvatest::WaitUntil([&] { return !OnAir(); })) << "still on air";
  ClickAt(Pixels(232, 294, 50, 14));
  ASSERT_TRUE(AnswerWithKey("Archive Event", "Return")) << "no archive question, or Yes did not end it";
  ASSERT_EQ(ExitStatus(), 0);
  Start();
  SignIn();
  shot = ShotWhen(listed);
  EXPECT_TRUE(shot && listed(*shot)) << "the list saved at Exit is not shown at the next start";
}

}  // namespace
}  // namespace desktoptest
