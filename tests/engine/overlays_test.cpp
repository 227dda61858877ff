// The engine's overlay items on a running preview of the still quadrants
// pattern with the overlay module: placement by mode, item kinds by their
// source text, the item table, pictures with and without their own alpha,
// and pictures refreshed from a file and from a web server.
#include <cstdio>
#include <fstream>

#include "engine_fixture.h"
#include "support/http_test_server.h"
#include "support/image_compare.h"

namespace enginetest {
namespace {

constexpr int kFrameWidth = 1280;
constexpr int kFrameHeight = 720;
// Serves both as "not checked" in an expected rectangle and as "not found" in a logged one; no
// edge expected below is negative.
constexpr int kUnset = -1;

struct Rect {
  int left = kUnset, top = kUnset, right = kUnset, bottom = kUnset;
};

class OverlaysTest : public EngineTest {
 protected:
  // The settings come before StartPreview so that the graph is built with them, and the overlay
  // filter can only be fetched once that graph exists. The 32-bit grabber format is what Pixel()
  // relies on for its four bytes per pixel.
  void SetUp() override {
    EngineTest::SetUp();
    UseSyntheticDevices();
    const int quadrants = IndexOf(engine_->VideoDeviceNames(), capture::kQuadrantsName);
    engine_->UpdateSettings([&](EngineSettings& s) {
      s.m_videoSource[0] = quadrants;
      s.m_audioSource = -1;
      s.m_videoWidth[0] = kFrameWidth;
      s.m_videoHeight[0] = kFrameHeight;
      s.m_videoFrameRate[0] = 30;
      s.m_useSampleGrabber = 1;
      s.m_sampleGrabberRGB32 = 1;
      s.m_useOverlayFilterAlways = 1;
    });
    ASSERT_EQ(engine_->StartPreview(nullptr), S_OK);
    overlay_ = engine_->GraphInterfaces().m_pTextOverlay.p;
    ASSERT_TRUE(overlay_) << "the overlay filter is in the graph";
  }
  void TearDown() override {
    // Drop the test's own reference first, so that it does not keep the filter alive while the
    // graph is torn down.
    overlay_.Release();
    engine_->DestroyGraph();
    EngineTest::TearDown();
  }

  // The rectangle the next "OverlayPosition:" line after `from` logs.
  Rect PositionAfter(std::size_t from) const {
    const std::string log = LogText();
    const std::size_t at = log.find("OverlayPosition: ", from);
    Rect r;
    if (at != std::string::npos) {
      // Without a matching line the edges stay kUnset, so a case that expects an edge fails, while
      // one that expects none still passes.
      std::sscanf(log.c_str() + at, "OverlayPosition: %d,%d - %d,%d", &r.left, &r.top, &r.right, &r.bottom);
    }
    return r;
  }
  LONG ItemCount() {
    // Starts at -1 so that a call that sets nothing is not mistaken for an empty item table.
    LONG count = -1;
    overlay_->GetItemCount(&count);
    return count;
  }
  // Makes a 200x50 picture of one colour. `filter` is appended straight after the format, so it
  // has to begin with a comma. Using the same name again replaces the earlier file, which the
  // refresh test depends on.
  std::filesystem::path Picture(const std::string& name, const std::string& colour, const char* format = "rgb24",
                                const std::string& filter = "") {
    const auto file = dir_.path() / name;
    EXPECT_TRUE(orvatest::RunFfmpeg("-f lavfi -i color=c=" + colour + ":s=200x50 -frames:v 1 -vf format=" + format +
                                    filter + " -f image2 " + file.string()));
    return file;
  }
  // The preview frame's pixel (B, G, R) at column x of memory row y (rows of a
  // bottom-up frame, as the overlay counts them).
  std::array<int, 3> Pixel(int x, int y) {
    std::vector<BYTE> frame;
    int width = 0, height = 0;
    // A missing or wrongly sized frame gives 0, 0, 0. No colour awaited in these tests is within
    // tolerance of black, so a failed read cannot pass for a match.
    if (FAILED(engine_->GetPreviewFrame(frame, width, height)) || width != kFrameWidth || height != kFrameHeight)
      return {};
    // For x 1100 and y 60 the offset is (60 * 1280 + 1100) * 4 = 311600 bytes.
    const BYTE* p = frame.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    return {p[0], p[1], p[2]};
  }
  static bool Near(std::array<int, 3> a, std::array<int, 3> b) {
    for (int i = 0; i < 3; ++i) {
      // The tolerance leaves room for rounding in colour conversion and blending: an expected 191
      // accepts 175 to 207.
      if (std::abs(a[i] - b[i]) > 16) return false;
    }
    return true;
  }
  bool WaitForPixel(int x, int y, std::array<int, 3> bgr) {
    // Frames arrive while the test runs, so a new overlay shows up only after some delay and has
    // to be polled for.
    if (WaitUntil([&] { return Near(Pixel(x, y), bgr); })) return true;
    // This is a fresh read, so the reported colour may come from a later frame than the last one
    // compared.
    const auto seen = Pixel(x, y);
    ADD_FAILURE() << "pixel " << x << "," << y << " is " << seen[0] << " " << seen[1] << " " << seen[2];
    return false;
  }

  CComQIPtr<IOrvaTextOverlay> overlay_;
  orvatest::TempDir dir_{"orva-overlays"};
};

// The cases share one engine and run in order: items pile up in the table, and the last case
// depends on the first.
TEST_F(OverlaysTest, ItemsArePlacedAndKeptByTheirSources) {
  const auto box = Picture("box.bmp", "white");
  const auto note = dir_.path() / "NOTE.TXT";
  std::ofstream(note) << "first line\nsecond line\n";
  const std::wstring missingText = (dir_.path() / "missing.txt").wstring();
  Rect oneLine;
  const struct {
    const char* name;
    int mode;
    std::wstring source;
    int slot;
    std::function<void()> before;
    // The side margins are 64 and the upper and lower ones 36. Mode 4 puts the 200x50 box at 1280
    // - 64 - 200 = 1016 to 1216 and 36 to 86; mode 1 ends at 720 - 36 = 684.
    Rect expected;         // kUnset: not checked
    // For a text file this is its first line, and for a file that cannot be loaded the message
    // shown instead, not the path passed in.
    std::wstring shownAs;  // the item table's key
  } cases[] = {
      {"mode 1 text", 1, L"One line", 0, {}, {64, kUnset, kUnset, 684}, L"One line"},
      {"mode 4 picture", 4, box.wstring(), 1, {}, {1016, 36, 1216, 86}, box.wstring()},
      {"mode 5 origin",
       5,
       L"Origin",
       2,
       [&] {
         // The pair is the distance from the left and from the lower edge: 20 gives a bottom of
         // 720 - 20 = 700.
         engine_->UpdateSettings(
             [](EngineSettings& s) { s.m_overlayItemRect[2][0] = 10, s.m_overlayItemRect[2][1] = 20; });
       },
       {10, kUnset, kUnset, 700},
       L"Origin"},
      {"a text file's first line", 3, note.wstring(), 3, {}, {64, 36, kUnset, kUnset}, L"first line"},
      {"a missing text file", 3, missingText, 4, {}, {}, L"cannot load file: " + missingText},
      {"a web page without a picture ending", 3, L"http://127.0.0.1:9/status", 5, {}, {}, L"http://127.0.0.1:9/status"},
      {"a missing picture shows its name", 3, L"%s%n%s.png", 6, {}, {}, L"cannot load file: %s%n%s.png"},
      {"OverlayLeft 0 keeps the right edge",
       1,
       L"One line",
       0,
       [&] { engine_->SetConfig(L"OverlayLeft", L"0"); },
       {0, kUnset, kUnset, 684},
       L"One line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) c.before();
    // Taken after `before` has run, so that a position logged by a settings change is not read as
    // this item's.
    const std::size_t from = LogText().size();
    EXPECT_EQ(engine_->ConfigureVideoOverlay(c.mode, c.source.c_str(), c.slot), 0);
    const Rect placed = PositionAfter(from);
    for (auto [got, want] : {std::pair{placed.left, c.expected.left},
                             {placed.top, c.expected.top},
                             {placed.right, c.expected.right},
                             {placed.bottom, c.expected.bottom}}) {
      if (want != kUnset) EXPECT_EQ(got, want);
    }
    EXPECT_GE(engine_->GetIndexOfOverlay(c.shownAs), 0);
    // The first case records the right edge. The last one moves the left edge from 64 to 0 and
    // must find the right edge where it was.
    if (c.source == L"One line" && oneLine.right == kUnset) oneLine = placed;
    if (c.source == L"One line") EXPECT_EQ(placed.right, oneLine.right) << "the right edge stays";
  }
  // Eight cases ran, but "One line" was configured in both the first and the last.
  EXPECT_EQ(ItemCount(), 7) << "the text configured twice is one item";
  // Used as a printf format, this source would read absent arguments, and %n would write through
  // one. Finding it unchanged shows that it was logged as plain data.
  EXPECT_NE(LogText().find("%s%n%s.png"), std::string::npos) << "the source is logged as it stands";
  EXPECT_EQ(engine_->GetIndexOfOverlay(L"one line"), -1) << "the match is exact";

  // Comes last because it empties the table that the checks above read.
  EXPECT_EQ(engine_->ConfigureVideoOverlay(0, L"Gone", 0), 0);
  EXPECT_EQ(ItemCount(), 0) << "mode 0 clears the items and adds none";
  EXPECT_EQ(engine_->GetIndexOfOverlay(L"One line"), -1);
  EXPECT_EQ(engine_->ConfigureVideoOverlay(1, L"", 0), -1) << "an empty source";
}

// Memory rows count from the picture's bottom: row 60 is in the lower right
// quadrant (B, G, R = 0, 191, 191), row 660 in the upper right one (0, 191,
// 0). A white bitmap at alpha 0.5 lightens the upper one; a white PNG that
// is transparent itself leaves the lower one as it was.
TEST_F(OverlaysTest, APngKeepsItsOwnAlphaAndABitmapHasNone) {
  const std::array<int, 3> quadrant{0, 191, 191};
  // Wait for the bare pattern first, so that the later comparison has a known starting colour and
  // frames are known to arrive.
  ASSERT_TRUE(WaitForPixel(1100, 60, quadrant));
  // The colour stays white and only alpha is 0. If that alpha were ignored, half-blended white
  // would raise red from 191 to 223, beyond the tolerance of 16.
  const auto clear = Picture("CLEAR.PNG", "white", "rgba", ",colorchannelmixer=aa=0");
  engine_->ConfigureVideoOverlay(4, clear.wstring().c_str(), 0);
  const auto white = Picture("white.bmp", "white");
  engine_->ConfigureVideoOverlay(2, white.wstring().c_str(), 1);  // lower right: memory rows 634..684
  // Half of each channel plus half of 255: 0 becomes 127 and 191 becomes 223.
  EXPECT_TRUE(WaitForPixel(1100, 660, {127, 223, 127}));
  // One look is enough: the PNG was configured before the bitmap, which is already visible.
  EXPECT_TRUE(Near(Pixel(1100, 60), quadrant)) << "the transparent PNG shows nothing";
}

TEST_F(OverlaysTest, RefreshedPicturesShowTheirNewPixels) {
  // Fully opaque, so the awaited pixels are the pictures' own colours with nothing of the pattern
  // mixed in.
  engine_->UpdateSettings([](EngineSettings& s) { s.m_overlayAlpha = 1.0; });
  const auto file = Picture("refresh.png", "red");
  engine_->ConfigureVideoOverlay(4, file.wstring().c_str(), 0);
  EXPECT_TRUE(WaitForPixel(1100, 60, {0, 0, 255}));
  // The path stays the same and only the content changes, so the new colour has to come from
  // reading the file again. In ffmpeg "lime" is full green, 0, 255, 0, whereas "green" is darker.
  Picture("refresh.png", "lime");
  engine_->RefreshOverlayItem(file.wstring());
  EXPECT_TRUE(WaitForPixel(1100, 60, {0, 255, 0}));

  orvatest::HttpTestServer server;
  ASSERT_GT(server.Port(), 0);
  auto serve = [&](const std::string& colour) {
    const auto made = Picture("web.png", colour);
    // The second call replaces a file already being served; without the overwrite option copy_file
    // would fail on it.
    std::filesystem::copy_file(made, server.Root() / "web.png", std::filesystem::copy_options::overwrite_existing);
  };
  serve("blue");
  const std::wstring address = winbase::ToWide(server.Url("/files/web.png"));
  engine_->ConfigureVideoOverlay(3, address.c_str(), 1);  // upper edge of the frame's memory: rows 36..86
  // Column 100 lies inside this picture, which starts at 64 and is 200 wide, and well clear of the
  // first one at 1016.
  EXPECT_TRUE(WaitForPixel(100, 60, {255, 0, 0}));
  EXPECT_TRUE(std::filesystem::exists(PrivateFolder() / "web.png")) << "downloaded into the private folder";
  serve("yellow");
  // The address is unchanged too, so the copy downloaded earlier must not be shown again.
  engine_->RefreshOverlayItem(address);
  EXPECT_TRUE(WaitForPixel(100, 60, {0, 255, 255}));
}

}  // namespace
}  // namespace enginetest
