// The clip list on the program's own screen with the fake engine: the items'
// pictures (file kind, behaviour overlay, playing mark) found by their
// colours in each item's row, and the behaviour popup chosen by keys.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>

#include "dialog/clip_list.h"
#include "dialog/dialog_utils.h"
#include "screen_fixture.h"
#include "support/temp_dir.h"
#include "winbase/text.h"

namespace desktoptest {
namespace {

using namespace tavoran;

class ClipListScreenTest : public ScreenTest {};

TEST_F(ClipListScreenTest, ItemsShowKindBehaviourAndPlayingMarkAndTheMenuSetsTheBehaviour) {
  const std::filesystem::path documents = winbase::ToNarrow(DocumentsFolder());
  std::filesystem::create_directories(documents / "tavoran");
  std::ofstream(documents / "tavoran/cw4_filelist.xml")
      << "<filelist>\n\t<streamtype>3</streamtype>\n"
         "\t<file>\n\t\t<name>/media/a.mp4</name>\n\t\t<action>2</action>\n\t</file>\n"
         "\t<file>\n\t\t<name>/media/b.mp3</name>\n\t\t<action>4</action>\n\t</file>\n</filelist>\n";
  const std::filesystem::path calls = dir_.path() / "engine-calls.txt";
  setenv("ORVA_FAKE_ENGINE_CALLS", calls.c_str(), 1);
  Start();
  unsetenv("ORVA_FAKE_ENGINE_CALLS");
  CancelSignIn();
  // Signed out the panel is hidden; "Options" shows it again.
  const RECT options = Pixels(288, 295, 50, 12);
  ClickAt(options);
  ClickAt(options);
  const RECT list = Pixels(352, 204, 220, 86);

  // a.mp4: a video file rolling back to the live source; b.mp3: an audio file stopping the broadcast.
  const auto shows = [&](const orvatest::RgbImage& shot) {
    const Found video = Find(shot, list, kVideoFileColour), audio = Find(shot, list, kAudioFileColour);
    return !video.rows.empty() && !audio.rows.empty() && *video.rows.begin() < *audio.rows.begin() &&
           Within(Find(shot, list, kBehaviourColours[2]).rows, video.rows) &&
           Within(Find(shot, list, kBehaviourColours[4]).rows, audio.rows) &&
           Find(shot, list, kPlayingMarkColour).rows.empty();
  };
  auto shot = ShotWhen(shows);
  ASSERT_TRUE(shot && shows(*shot)) << "the listed clips' pictures";
  const Found video = Find(*shot, list, kVideoFileColour);
  const POINT first{video.left + 40, (*video.rows.begin() + *video.rows.rbegin()) / 2};

  ClickAt(first);                     // selects a.mp4
  ClickAt(Pixels(464, 294, 36, 14));  // "Play File"
  const auto marked = [&](const orvatest::RgbImage& image) {
    const Found videoNow = Find(image, list, kVideoFileColour);
    return Within(Find(image, list, kPlayingMarkColour).rows, videoNow.rows);
  };
  shot = ShotWhen(marked);
  ASSERT_TRUE(shot && marked(*shot)) << "the playing mark in a.mp4's row";

  const std::optional<orvatest::RgbImage> beforeMenu = display_.Capture(x_, y_, width_, height_);
  ASSERT_TRUE(beforeMenu);
  ClickAt(first, 3);
  ASSERT_TRUE(orvatest::WaitUntil([&] {
    return orvatest::ReadFileText(calls).find("method ControlCommand Clip.GetBehaviour /media/a.mp4\n") !=
           std::string::npos;
  })) << "the right click asked no behaviour:\n"
      << orvatest::ReadFileText(calls);
  // The menu's entries (dark text) open below and right of the pointer, over the list.
  const RECT menu{first.x, first.y, std::min(first.x + 160, width_), std::min(first.y + 160, height_)};
  const auto menuShown = [&](const orvatest::RgbImage& image) {
    int changed = 0;
    for (int y = menu.top; y < menu.bottom; ++y) {
      for (int x = menu.left; x < menu.right; ++x)
        changed += std::abs(image.At(x, y)[1] - beforeMenu->At(x, y)[1]) > 60;
    }
    return changed > 300;
  };
  shot = ShotWhen(menuShown);
  ASSERT_TRUE(shot && menuShown(*shot)) << "no behaviour menu";
  // "At End" is disabled and the separator is no entry: the fourth entry the keys reach is "Loop Clip".
  display_.Xdotool("key Down Down Down Down Return");
  EXPECT_TRUE(orvatest::WaitUntil([&] {
    return orvatest::ReadFileText(calls).find("method ControlCommand Clip.SetBehaviour /media/a.mp4,3\n") !=
           std::string::npos;
  }));
  const auto looping = [&](const orvatest::RgbImage& image) {
    return Within(Find(image, list, kBehaviourColours[3]).rows, Find(image, list, kVideoFileColour).rows);
  };
  shot = ShotWhen(looping);
  EXPECT_TRUE(shot && looping(*shot)) << "a.mp4 shows the loop behaviour";
}

}  // namespace
}  // namespace desktoptest
