// The window list a screen capture picks its window from: which windows the
// rules take, in which order, under which title; windows that vanish while
// they are read; lookups outside the list; the host's members through
// castctl; and a host without a display.
#include "engine/pipeline/window_list.h"

#include <optional>

#include "castctl_run.h"
#include "control_fixture.h"
#include "desktop_fixture.h"

namespace enginetest {
namespace {

using engine::ListedWindow;

// Pairs caption and handle by the same index, in list order. It does not refresh, so the result is
// what the engine's last enumeration found; callers refresh first.
std::vector<ListedWindow> Listed(engine::CGraphBuilder& engine) {
  std::vector<ListedWindow> listed;
  for (int i = 0; i < engine.GetNumberOfWindows(); ++i) {
    listed.push_back({engine.GetWindowCaption(i), engine.WindowList().GetWindowHandle(i)});
  }
  return listed;
}

class DesktopWindowListTest : public DesktopTest {};

TEST_F(DesktopWindowListTest, TheRulesTakeVisibleTitledWindowsInStackingOrder) {
  struct Case {
    const char* what;
    int width;
    int height;
    bool mapped;
    // An absent value leaves the property unset, while an empty text sets it with no content. The
    // two differ: the row with an empty title must still fall back to its internal title.
    std::optional<std::string> title;          // _NET_WM_NAME (UTF-8)
    std::optional<std::string> internalTitle;  // WM_NAME
    std::optional<std::wstring> listedAs;      // nullopt: never listed
    bool excluded;                             // left out while the exclusion text is "Orva Host"
  };
  // The rows sit on the edges of the rules. 64 pixels is the least size taken, and 63 in either
  // direction is refused. "Program Manager" is refused anywhere in a title but only in that letter
  // case. A byte that is not UTF-8 becomes U+FFFD with the text around it kept, and a title of 600
  // characters is cut to 519.
  const Case cases[] = {
      {"64 x 64", 64, 64, true, "Square", std::nullopt, L"Square", false},
      {"64 x 63", 64, 63, true, "Short", std::nullopt, std::nullopt, false},
      {"63 x 64", 63, 64, true, "Narrow", std::nullopt, std::nullopt, false},
      {"unmapped", 100, 100, false, "Hidden", std::nullopt, std::nullopt, false},
      {"empty title, internal title", 100, 100, true, "", "Internal", L"Internal", false},
      {"no title at all", 100, 100, true, std::nullopt, std::nullopt, std::nullopt, false},
      {"Program Manager", 100, 100, true, "The Program Manager", std::nullopt, std::nullopt, false},
      {"program manager in other case", 100, 100, true, "program manager", std::nullopt, L"program manager", false},
      {"host window", 100, 100, true, "Orva Host - preview", std::nullopt, L"Orva Host - preview", true},
      {"host window by internal title", 100, 100, true, std::nullopt, "Orva Host settings", L"Orva Host settings",
       true},
      {"invalid UTF-8", 100, 100, true, "Caf\xC3\xA9 \xFF!", std::nullopt, L"Caf\u00E9 \uFFFD!", false},
      {"title over the buffer", 100, 100, true, std::string(600, 'a'), std::nullopt, std::wstring(519, L'a'), false},
  };
  // Leads from a handle back to its row, for the expected title and for the failure messages. The
  // pointers stay valid because `cases` outlives the map.
  std::map<XWindow, const Case*> made;
  for (const Case& c : cases) {
    const XWindow window = desktop_->Make(10, 10, c.width, c.height, 0x336699);
    if (c.title) desktop_->SetTitle(window, *c.title);
    if (c.internalTitle) desktop_->SetInternalTitle(window, *c.internalTitle);
    if (c.mapped) desktop_->Map(window);
    made[window] = &c;
  }
  // The expected list, in the order an independent reader (xwininfo) lists the root's children.
  const std::vector<XWindow> stacking = XwininfoChildren(xvfb_.Name());
  // Must hold before the loops: `made.at()` throws for a root child this test did not create.
  ASSERT_EQ(stacking.size(), made.size());
  // The same twelve windows serve both passes. Seven are listed without an exclusion text and five
  // with it, as the two host windows drop out. The text has to be set before the refresh, because
  // it takes effect when the list is rebuilt.
  for (const bool exclude : {false, true}) {
    SCOPED_TRACE(exclude ? "exclusion text set" : "no exclusion text");
    engine_->WindowList().SetExclusionText(exclude ? L"Orva Host" : L"");
    engine_->RefreshWindowList();
    std::vector<ListedWindow> expected;
    for (const XWindow window : stacking) {
      const Case& c = *made.at(window);
      if (c.listedAs && !(exclude && c.excluded)) expected.push_back({*c.listedAs, window});
    }
    const std::vector<ListedWindow> listed = Listed(*engine_);
    // Fatal on purpose, since the loop below indexes `expected` by positions in `listed`.
    ASSERT_EQ(listed.size(), expected.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
      EXPECT_EQ(listed[i].handle, expected[i].handle) << "at " << i << ": " << made.at(expected[i].handle)->what;
      EXPECT_EQ(listed[i].title, expected[i].title) << made.at(expected[i].handle)->what;
    }
  }
}

// Takes the candidate handles first and destroys one before the titles are read, which makes the
// race between enumerating and reading happen every time.
TEST_F(DesktopWindowListTest, AWindowGoneBeforeItIsReadIsSkipped) {
  std::vector<XWindow> windows;
  for (const char* title : {"First", "Gone", "Third"}) {
    windows.push_back(MakeShown(0, 0, 80, 80, 0x202020));
    desktop_->SetTitle(windows.back(), title);
  }
  std::string why;
  // A connection of the test's own lets it call the enumeration and the selection separately, with
  // the destruction in between; the engine's refresh would do both in one go.
  const auto display = xwindows::XDisplay::Open(&why);
  ASSERT_TRUE(display) << why;
  const std::vector<XWindow> candidates = display->TopLevelWindows();
  ASSERT_EQ(candidates.size(), 3u);
  desktop_->Destroy(windows[1]);
  const std::vector<ListedWindow> listed = engine::SelectCapturableWindows(*display, candidates, L"");
  ASSERT_EQ(listed.size(), 2u);
  // The window mapped last is on top of the stack, so the survivors come out in the reverse of
  // their creation order.
  EXPECT_EQ(listed[0].title, L"Third");
  EXPECT_EQ(listed[1].title, L"First");
  // The connection still serves after the errors.
  EXPECT_EQ(display->TopLevelWindows().size(), 2u);
}

TEST_F(DesktopWindowListTest, LookupsOutsideTheListAnswerNothingAndARefreshFindsNewWindows) {
  const XWindow first = MakeShown(0, 0, 80, 80, 0x202020);
  desktop_->SetTitle(first, "First");
  engine_->RefreshWindowList();
  ASSERT_EQ(engine_->GetNumberOfWindows(), 1);
  EXPECT_EQ(engine_->WindowList().GetWindowHandle(0), first);
  // With one entry only index 0 is valid, so -1 and 1 are its nearest neighbours on both sides.
  // Both lookups answer with an empty value, not an error.
  for (const int outside : {-1, 1}) {
    EXPECT_EQ(engine_->GetWindowCaption(outside), L"") << outside;
    EXPECT_EQ(engine_->WindowList().GetWindowHandle(outside), 0u) << outside;
  }
  const XWindow second = MakeShown(0, 0, 80, 80, 0x202020);
  desktop_->SetTitle(second, "Second");
  EXPECT_EQ(engine_->GetNumberOfWindows(), 1) << "the list is what the last enumeration found";
  engine_->RefreshWindowList();
  ASSERT_EQ(engine_->GetNumberOfWindows(), 2);
  // The newer window lies on top and takes index 0, pushing "First" to 1. An index therefore names
  // a window only until the next refresh; the handle is what stays with it.
  EXPECT_EQ(engine_->GetWindowCaption(0), L"Second");
  EXPECT_EQ(engine_->WindowList().GetWindowHandle(0), second);
}

// "Upper" is made last and so is entry 0. The calls run in the order given, and the refresh has to
// come first to fill the list. It prints no result line itself, while the indexes 2 and -1 each
// print an empty caption and leave the exit status at 0.
TEST_F(DesktopWindowListTest, TheHostReadsTheListThroughCastctl) {
  desktop_->SetTitle(MakeShown(0, 0, 80, 80, 0x202020), "Lower");
  desktop_->SetTitle(MakeShown(0, 0, 80, 80, 0x202020), "Upper");
  const CastctlOutcome outcome = RunCastctl(
      "--call RefreshWindowList --call GetNumberOfWindows --call GetWindowCaption=0 "
      "--call GetWindowCaption=1 --call GetWindowCaption=2 --call GetWindowCaption=-1",
      10);
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_EQ(outcome.output,
            "result GetNumberOfWindows 2\nresult GetWindowCaption Upper\nresult GetWindowCaption Lower\n"
            "result GetWindowCaption \nresult GetWindowCaption \n");
}

// A host without a display (DISPLAY unset).
class HeadlessWindowListTest : public ControlTest {
 protected:
  // The variable is changed before the base fixture sets itself up, so that nothing started there
  // sees a display.
  void SetUp() override {
    environment_.Set("DISPLAY", "");
    ControlTest::SetUp();
  }
  // Being a member, it lives through the test body and TearDown, not just through SetUp.
  ScopedEnvironment environment_;
};

TEST_F(HeadlessWindowListTest, TheListIsEmptyAndALogLineSaysWhy) {
  const std::string line = "no desktop display (DISPLAY is not set): the window list is empty";
  // The log may already hold this line from the set-up, so the test counts the increase: exactly
  // one more for one refresh.
  const int before = Count(LogText(), line);
  EXPECT_EQ(Method(L"RefreshWindowList").hr, S_OK);
  EXPECT_EQ(Count(LogText(), line), before + 1);
  const Answer count = Method(L"GetNumberOfWindows");
  EXPECT_EQ(count.hr, S_OK);
  EXPECT_EQ(AsText(count.value), L"0");
  const Answer caption = Method(L"GetWindowCaption", {CComVariant(0)});
  EXPECT_EQ(caption.hr, S_OK);
  EXPECT_EQ(Text(caption.value), L"");
  // A null out pointer is refused, not written through.
  EXPECT_EQ(control_->GetNumberOfWindows(nullptr), E_POINTER);
  EXPECT_EQ(control_->GetWindowCaption(0, nullptr), E_POINTER);
}

}  // namespace
}  // namespace enginetest
