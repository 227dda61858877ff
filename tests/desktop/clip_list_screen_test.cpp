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
#include "program_screen.h"
#include "support/temp_dir.h"
#include "winbase/text.h"

namespace desktoptest {
namespace {

using namespace tavoran;

// The rows of `area` in which a pixel has `colour`, with the leftmost column where it appears.
struct Found {
  std::set<int> rows;
  int left = -1;
};
Found Find(const orvatest::RgbImage& shot, const RECT& area, COLORREF colour) {
  Found found;
  for (int y = area.top; y < area.bottom && y < shot.height; ++y) {
    for (int x = area.left; x < area.right && x < shot.width; ++x) {
      const uint8_t* p = shot.At(x, y);
      const int red = static_cast<int>(colour & 0xFF), green = static_cast<int>((colour >> 8) & 0xFF),
                blue = static_cast<int>((colour >> 16) & 0xFF);  // COLORREF: 0x00BBGGRR
      if (std::abs(p[0] - red) < 8 && std::abs(p[1] - green) < 8 && std::abs(p[2] - blue) < 8) {
        found.rows.insert(y);
        if (found.left < 0 || x < found.left) found.left = x;
      }
    }
  }
  return found;
}

// True when `inner` has rows and all lie in the band of `outer`'s rows (an item's row: its icon is 16 high).
bool Within(const std::set<int>& inner, const std::set<int>& outer) {
  return !inner.empty() && !outer.empty() && *inner.begin() >= *outer.begin() - 2 &&
         *inner.rbegin() <= *outer.rbegin() + 2;
}

class ClipListScreenTest : public ProgramScreenTest {};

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
  const RECT options = DialogPixels(288, 295, 50, 12);
  ClickAt(options);
  ClickAt(options);
  const RECT list = DialogPixels(352, 204, 220, 86);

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

  ClickAt(first);                           // selects a.mp4
  ClickAt(DialogPixels(464, 294, 36, 14));  // "Play File"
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
