// Tickers: the lines of a file shown one after the other, each entering at
// its edge and moving by the speed every frame (probed by the columns its
// back colour covers), control characters as spaces, a line naming a file
// shown as the name; the file reader's refusals; a FIFO as ticker file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

#include "core/plugins/processing/textstamp/text_layout.h"
#include "core/plugins/processing/textstamp/ticker_file.h"
#include "overlay_fixture.h"
#include "support/temp_dir.h"
#include "winbase/text.h"

namespace textstamptest {
namespace {

constexpr LONG kTickerWidth = 200;
constexpr LONG kTickerHeight = 24;
constexpr COLORREF kBlueBack = 0x00FF0000;  // COLORREF 0x00BBGGRR

// The columns of frame row `row` whose pixel differs from black: [first, end), or {0, 0}.
std::pair<int, int> CoveredColumns(const std::vector<BYTE>& frame, int row) {
  int first = -1;
  int end = 0;
  for (int x = 0; x < kTickerWidth; ++x) {
    if (PixelAt(frame, kTickerWidth, x, row) == 0) continue;
    if (first < 0) first = x;
    end = x + 1;
  }
  return first < 0 ? std::pair{0, 0} : std::pair{first, end};
}

class TickerTest : public processingtest::GraphTest {};

TEST_F(TickerTest, LinesShowInTurnEnteringAtTheirEdge) {
  const orvatest::TempDir folder("textstamp");
  std::ofstream(folder / "other.txt") << "SECRET CONTENT OF ANOTHER FILE\n";
  const std::string named = (folder / "other.txt").string();
  const std::string longLine(1500, '.');
  std::ofstream(folder / "ticker.txt") << "A\tB\x01"
                                          "C\n"
                                       << longLine << "\n"
                                       << named << "\n";
  const std::wstring path = (folder / "ticker.txt").wstring();

  OverlayGraph g(kTickerWidth, kTickerHeight);
  ASSERT_EQ(g.OutputResult(), S_OK);
  const LOGFONTW font = Font(L"DejaVu Sans", 8);
  LONG index = -1;
  ASSERT_EQ(g->AddText(path.c_str(), TRUE, font, 0x00FFFFFF, kBlueBack, &index), S_OK);
  constexpr double kSpeed = 37.0;
  ASSERT_EQ(g->SetItemScrollSpeed(index, kSpeed), S_OK);

  // What each line shows, in turn; after the third the same file is read again.
  const std::wstring shown[] = {L"A B C ", std::wstring(1023, L'.'), winbase::ToWide(named) + L" ", L"A B C "};
  const std::vector<BYTE> black = FilledFrame(kTickerWidth, kTickerHeight, 0);
  for (const std::wstring& text : shown) {
    SCOPED_TRACE(winbase::ToNarrow(text.substr(0, 20)));
    const textstamp::TextExtent extent = textstamp::MeasureText(text, font, textstamp::kNoWrap);
    ASSERT_GT(extent.width, 0);
    EXPECT_EQ(g.Push(black), black);  // its first frame: laid out just outside the left edge
    for (LONGLONG n = 1;; ++n) {
      ASSERT_LT(n, 1000) << "the line never left";
      const std::vector<BYTE> out = g.Push(black);
      const LONG left = static_cast<LONG>(n * kSpeed - extent.width);
      const LONG right = static_cast<LONG>(n * kSpeed);
      const std::pair<int, int> expected{std::clamp<LONG>(left, 0, kTickerWidth),
                                         std::clamp<LONG>(right, 0, kTickerWidth)};
      const std::pair<int, int> none{0, 0};
      ASSERT_EQ(CoveredColumns(out, 1), expected.first < expected.second ? expected : none) << "frame " << n;
      EXPECT_EQ(CoveredColumns(out, 0), none);  // one row in from the edge
      if (left > kTickerWidth) break;
    }
  }
}

TEST_F(TickerTest, NegativeSpeedEntersAtTheRightEdge) {
  const orvatest::TempDir folder("textstamp");
  std::ofstream(folder / "ticker.txt") << "LEFTWARDS\n";
  const std::wstring path = (folder / "ticker.txt").wstring();
  OverlayGraph g(kTickerWidth, kTickerHeight);
  ASSERT_EQ(g.OutputResult(), S_OK);
  LONG index = -1;
  ASSERT_EQ(g->AddText(path.c_str(), TRUE, Font(L"DejaVu Sans", 8), 0x00FFFFFF, kBlueBack, &index), S_OK);
  ASSERT_EQ(g->SetItemScrollSpeed(index, -10.0), S_OK);
  const std::vector<BYTE> black = FilledFrame(kTickerWidth, kTickerHeight, 0);
  EXPECT_EQ(g.Push(black), black);
  for (int n = 1; n <= 3; ++n) {
    const std::pair<int, int> covered = CoveredColumns(g.Push(black), 1);
    EXPECT_EQ(covered.first, kTickerWidth - 10 * n) << n;
    EXPECT_EQ(covered.second, kTickerWidth) << n;
  }
}

TEST(TickerFileTest, OnlySmallRegularFilesAreRead) {
  const orvatest::TempDir folder("textstamp");
  std::ofstream(folder / "lines.txt") << "one\r\ntwo";
  EXPECT_EQ(textstamp::ReadTickerLines((folder / "lines.txt").wstring()),
            (std::vector<std::wstring>{L"one  ", L"two"}));
  std::ofstream(folder / "large.txt") << std::string(textstamp::kMaxTickerFileBytes + 1, 'x');
  std::string many;
  for (size_t i = 0; i < textstamp::kMaxTickerLines + 5; ++i) many += "l\n";
  std::ofstream(folder / "many.txt") << many;
  ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
  struct Refused {
    const char* what;
    std::wstring path;
  };
  const Refused refused[] = {
      {"missing", (folder / "missing.txt").wstring()},  {"a folder", folder.path().wstring()},
      {"a FIFO", (folder / "fifo").wstring()},          {"a device", L"/dev/zero"},
      {"over 1 MiB", (folder / "large.txt").wstring()},
  };
  for (const Refused& r : refused) EXPECT_TRUE(textstamp::ReadTickerLines(r.path).empty()) << r.what;
  EXPECT_EQ(textstamp::ReadTickerLines((folder / "many.txt").wstring()).size(), textstamp::kMaxTickerLines);
  // Invalid UTF-8 shows as replacement characters, not as an error.
  EXPECT_EQ(textstamp::TickerLineText("a\xFF"
                                      "b"),
            L"a\xFFFD"
            L"b");
}

TEST_F(TickerTest, FifoAsTickerFileKeepsFramesFlowing) {
  const orvatest::TempDir folder("textstamp");
  const std::string fifo = (folder / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  OverlayGraph g(kTickerWidth, kTickerHeight);
  ASSERT_EQ(g.OutputResult(), S_OK);
  const std::wstring path = winbase::ToWide(fifo);
  ASSERT_EQ(g->AddText(path.c_str(), TRUE, Font(L"DejaVu Sans", 8), 0x00FFFFFF, kBlueBack, nullptr), S_OK);
  ASSERT_EQ(g->SetItemScrollSpeed(0, 5.0), S_OK);
  constexpr int kFrames = 3;
  std::thread pushing([&] {
    for (int i = 0; i < kFrames; ++i) g.PushFilled(0);
  });
  const bool flowed = g.Probe().WaitForSamples(kFrames);
  if (!flowed) close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // releases a reader stuck in open
  pushing.join();
  EXPECT_TRUE(flowed);
}

}  // namespace
}  // namespace textstamptest
