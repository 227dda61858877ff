// The link control, the About box, the first showing and the open-file chooser.

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "app/app_tables.h"
#include "controls/hyperlink.h"
#include "desktop_fixture.h"
#include "dialog/about_dialog.h"
#include "dialog/dialog_utils.h"
#include "support/wait_until.h"
#include "ui/control_state.h"
#include "ui/headless.h"
#include "ui/input.h"
#include "ui/menus.h"
#include "winbase/text.h"

namespace desktoptest {
namespace {

using tavoran::CXHyperLink;

constexpr int kLinkId = 1022;
constexpr const wchar_t* kAddress = L"https://www.example.com/live";

// A dialog with one link whose text is empty; it hands the link its notifications.
class LinkHost : public ui::Dialog {
 public:
  LinkHost() : ui::Dialog(Template()) {}
  CXHyperLink link;
  int clickedMessages = 0;
  WPARAM clickedId = 0;

 protected:
  // The address and the notify flag are set before SubclassDlgItem, so the link has both from the
  // moment it takes over the static control. Set afterwards, the address would come too late for
  // whatever the link does with an empty text while attaching.
  BOOL OnInitDialog() override {
    link.SetURL(kAddress);
    link.m_bNotifyOnClick = true;
    link.SubclassDlgItem(kLinkId, m_hWnd);
    return TRUE;
  }
  // A static control reports its click to its parent, not to itself, so the host passes
  // STN_CLICKED on to the link. Other commands go to the base class and keep their usual meaning.
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (LOWORD(wParam) == kLinkId && HIWORD(wParam) == STN_CLICKED) {
      link.OnClicked();
      return TRUE;
    }
    return ui::Dialog::OnCommand(wParam, lParam);
  }
  // The two messages answered here leave *handled as the caller set it; the last lines clear it,
  // so that other messages get their normal treatment. The text colour comes from the link through
  // CtlColor, which lets a test see the normal, hover and visited colours.
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM, bool* handled) override {
    if (message == WM_CTLCOLORSTATIC) return reinterpret_cast<LRESULT>(link.CtlColor(reinterpret_cast<HDC>(wParam)));
    // The message number comes from a function call, so it is compared at run time. Its WPARAM is
    // kept because the click test expects the control's id there.
    if (message == tavoran::WmXHyperlinkClicked()) {
      ++clickedMessages;
      clickedId = wParam;
      return 0;
    }
    *handled = false;
    return 0;
  }

 private:
  static ui::DialogTemplate Template() {
    ui::DialogTemplate t{L"Link", 200, 80};
    t.style |= WS_VISIBLE;
    t.items = {{kLinkId, WC_STATICW, L"", 10, 10, 150, 10}};
    return t;
  }
};

class LinkTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    ASSERT_TRUE(host_.Create());
    link_ = host_.link.m_hWnd;
  }
  // The environment belongs to the whole process: a launcher left set would also serve the tests
  // that run later. The host's window goes before the base fixture is torn down.
  void TearDown() override {
    unsetenv("ORVA_SHELL_OPEN");
    host_.DestroyWindow();
    DesktopTest::TearDown();
  }
  // A launcher that writes the address it is given into a file.
  std::filesystem::path UseRecordingLauncher() {
    // The script writes to "opened.part" and renames it at the end. The rename makes the result
    // appear in one step, so a test that sees "opened" exist can read the whole address at once.
    // printf '%s' adds no line break, which allows an exact comparison.
    const auto script = dir_.path() / "open.sh", out = dir_.path() / "opened";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > " << out.string() << ".part && mv " << out.string()
                          << ".part " << out.string() << "\n";
    // Without the execute bit the script could not be started as a program.
    chmod(script.c_str(), 0755);
    setenv("ORVA_SHELL_OPEN", script.c_str(), 1);
    return out;
  }
  COLORREF TextColour() const { return ui::AskControlColours(link_).text; }
  // Asks the window for the font it uses now, so this follows what is drawn and not the link's own
  // flags. A font that cannot be described counts as not underlined.
  bool Underlined() const {
    ui::FontInfo font;
    return ui::DescribeFont(reinterpret_cast<HFONT>(SendMessageW(link_, WM_GETFONT, 0, 0)), &font) && font.underline;
  }
  // Adds one for each record whose kind is "beep", over everything the front end still holds, so a
  // beep from earlier in the same test would be counted too.
  int Beeps() const {
    int beeps = 0;
    for (const ui::AskedRecord& record : ui::HeadlessFrontEnd::Instance().Records()) beeps += record.kind == L"beep";
    return beeps;
  }

  LinkHost host_;
  HWND link_ = nullptr;
};

TEST_F(LinkTest, AnEmptyTextShowsTheAddressFittedToIt) {
  wchar_t text[256] = {};
  GetWindowTextW(link_, text, 256);
  EXPECT_STREQ(text, kAddress);
  // The expected size is measured with the underlined font, although the link is not hovered here.
  // Width and height must match exactly, with no margin.
  const SIZE expected = ui::MeasureText(host_.link.m_fontLinkUnderlined, kAddress);
  RECT place{};
  GetWindowRect(link_, &place);
  EXPECT_EQ(place.right - place.left, expected.cx);
  EXPECT_EQ(place.bottom - place.top, expected.cy);
  EXPECT_EQ(ui::GetControlState(link_).tooltip, kAddress);
  EXPECT_EQ(TextColour(), RGB(0, 0, 238));
}

TEST_F(LinkTest, AClickOpensTheAddressAndTurnsTheVisitedColour) {
  const std::filesystem::path opened = UseRecordingLauncher();
  ui::input::Click(link_);
  // The launcher is a process of its own and may finish after Click returns, hence the wait for
  // its output before the address is read.
  ASSERT_TRUE(orvatest::WaitUntil([&] { return std::filesystem::exists(opened); }));
  std::stringstream address;
  address << std::ifstream(opened).rdbuf();
  EXPECT_EQ(address.str(), winbase::ToNarrow(kAddress));
  EXPECT_EQ(TextColour(), RGB(85, 26, 139));
  EXPECT_EQ(Beeps(), 0);
  EXPECT_EQ(host_.clickedMessages, 1);
  EXPECT_EQ(host_.clickedId, static_cast<WPARAM>(kLinkId));
}

TEST_F(LinkTest, AFailingLauncherBeepsAndKeepsTheNormalColour) {
  // The path lies in the test's own directory, where nothing of that name is created, so the
  // launch cannot succeed. The checks follow the click without a wait: the failure has to be known
  // by the time Click returns.
  setenv("ORVA_SHELL_OPEN", (dir_.path() / "no-such-launcher").c_str(), 1);
  ui::input::Click(link_);
  EXPECT_EQ(Beeps(), 1);
  EXPECT_FALSE(host_.link.m_bWasVisited);
  EXPECT_EQ(TextColour(), RGB(0, 0, 238));
}

TEST_F(LinkTest, HoverUnderlinesAndLeavingRestoresThePlainFont) {
  ui::input::MovePointer(link_, POINT{3, 3});
  EXPECT_TRUE(Underlined());
  EXPECT_EQ(TextColour(), RGB(255, 0, 0));
  ui::input::MovePointer(host_.m_hWnd, POINT{5, 60});  // out of the link
  // The plain font comes back only after messages are handled, so each round of the wait pumps
  // this thread's queue before it looks at the font again.
  ASSERT_TRUE(orvatest::WaitUntil([&] {
    ui::PumpWaitingMessages();
    return !Underlined();
  }));
  EXPECT_FALSE(host_.link.m_bHover);
  EXPECT_EQ(TextColour(), RGB(0, 0, 238));
}

TEST_F(DesktopTest, TheAboutBoxShowsTheIconTheVersionAndTheLink) {
  RecordingDialog& dialog = OpenDialog();
  ui::ControlState icon, version, link;
  // The About box is modal, so the SendMessageW below does not return while it is open. The script
  // therefore copies the controls' states while they exist and then ends the box; the checks
  // afterwards use only the copies.
  ui::HeadlessFrontEnd::Instance().SetModalScript([&](HWND about) {
    icon = ui::GetControlState(GetDlgItem(about, tavoran::id::kAboutIcon));
    version = ui::GetControlState(GetDlgItem(about, tavoran::id::kAboutVersion));
    link = ui::GetControlState(GetDlgItem(about, tavoran::id::kAboutLink));
    EndDialog(about, IDOK);
  });
  SendMessageW(dialog.m_hWnd, WM_SYSCOMMAND, tavoran::IDM_ABOUTBOX, 0);
  EXPECT_NE(icon.image, nullptr);
  EXPECT_EQ(version.text, L"Tavoran Castwright 4 - 4,0,0,1 6841");
  EXPECT_EQ(link.text, tavoran::AboutLinkUrl());
  // A static control sends STN_CLICKED only with SS_NOTIFY; without that style the link would
  // never hear of a click.
  EXPECT_TRUE(link.style & SS_NOTIFY);
  const std::vector<ui::MenuEntry> menu = ui::SystemMenuEntries(dialog.m_hWnd);
  ASSERT_FALSE(menu.empty());
  EXPECT_EQ(menu.back().id, tavoran::IDM_ABOUTBOX);
  EXPECT_EQ(menu.back().text, L"&About Tavoran...");
}

TEST_F(DesktopTest, OnlyTheFirstShowingStartsTheSignIn) {
  RecordingDialog& dialog = OpenDialog();
  // Hiding and showing again gives the dialog a second WM_SHOWWINDOW. The pump lets a sign-in that
  // was only posted run as well, so a count still at 1 shows that none was started.
  ShowWindow(dialog.m_hWnd, SW_HIDE);
  ShowWindow(dialog.m_hWnd, SW_SHOW);
  ui::PumpWaitingMessages();
  EXPECT_EQ(dialog.connects, 1);
}

TEST(ChooseOpenFileTest, AnswersZeroOnlyForAPathThatFits) {
  struct Case {
    bool chosen;
    std::wstring path;
    int size;
    int result;
  };
  const Case cases[] = {
      {false, L"", 499, 1},
      {true, L"/clips/a.mp4", 499, 0},
      {true, std::wstring(498, L'x'), 499, 0},
      {true, std::wstring(499, L'x'), 499, 1},  // would not fit with its terminator
  };
  for (const Case& c : cases) {
    // Each case starts without the previous answer, so a chooser result left unused cannot leak
    // into the next one.
    ui::HeadlessFrontEnd::Instance().ClearScript();
    ui::ChooserAnswer answer;
    answer.ok = c.chosen;
    answer.path = c.path;
    ui::HeadlessFrontEnd::Instance().ScriptChooser(answer);
    std::vector<wchar_t> buffer(c.size, L'\0');
    // The 'k' marks the buffer's old content. When the result is 1 the buffer must still read "k",
    // so a refused path may not be copied even in part. A path of 498 characters plus its
    // terminator fills the 499 exactly and is accepted.
    buffer[0] = L'k';
    EXPECT_EQ(tavoran::ChooseOpenFile(nullptr, buffer.data(), c.size, nullptr, nullptr), c.result) << c.path.size();
    EXPECT_EQ(std::wstring(buffer.data()), c.result == 0 ? c.path : L"k") << c.path.size();
  }
  ui::HeadlessFrontEnd::Instance().ClearScript();
}

}  // namespace
}  // namespace desktoptest
