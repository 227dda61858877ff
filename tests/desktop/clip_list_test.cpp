// The clip list in step with a scripted clip bridge of the fake engine: the
// orders, refusals, durations and clip events the engine answers, and what
// the list, its playing mark and the time label show.
#include "dialog/clip_list.h"

#include <functional>

#include "desktop_fixture.h"
#include "dialog/main_template.h"
#include "ui/controls.h"
#include "ui/headless.h"
#include "ui/input.h"
#include "winbase/text.h"

namespace desktoptest {
namespace {

using namespace tavoran;

// Checks that the dialog's clip list, its playing mark and its time label follow the answers of
// the fake engine. Open builds a dialog with the given clips and clears the records; a test then
// scripts answers, acts through commands, clicks or engine events, and compares the outcome. A
// table holds the single situations, each run on a new dialog by one test; the tests after it
// cover events that roll on to another clip, the pictures of added clips and the behaviour menu.
class ClipDialog : public RecordingDialog {
 public:
  using RecordingDialog::RecordingDialog;
  using tavoran::CMfcTestDlg::AddFileToList;
  using tavoran::CMfcTestDlg::ClearFileList;
  using tavoran::CMfcTestDlg::ClipText;
  using tavoran::CMfcTestDlg::OnClipListContextMenu;
  // The engine's events reach the dialog's own handler (the recording one only records them).
  void Event(const std::wstring& type, const std::wstring& data) {
    tavoran::CMfcTestDlg::OnEventRtmpactivexdlg1(type, data);
  }
};

class ClipListTest : public DesktopTest {
 protected:
  void TearDown() override {
    dialog.reset();
    DesktopTest::TearDown();
  }

 public:  // the table's actions drive the dialog through these
  ClipDialog& Open(const std::vector<std::wstring>& clips) {
    fakeengine::Reset();  // no answer of an earlier case
    dialog = std::make_unique<ClipDialog>();
    EXPECT_TRUE(dialog->Create());
    ui::PumpWaitingMessages();
    // The handle is copied for the helpers below and goes stale once dialog is reset, so they are
    // usable only between Open and that reset.
    window = dialog->m_hWnd;
    for (const std::wstring& clip : clips) EXPECT_TRUE(dialog->AddFileToList(clip, 0, true));
    fakeengine::Reset();
    ui::HeadlessFrontEnd::Instance().ClearScript();
    return *dialog;
  }

  HWND List() const { return GetDlgItem(window, id::kClipList); }

  std::vector<std::wstring> Items() const {
    std::vector<std::wstring> items;
    for (int i = 0, count = static_cast<int>(SendMessageW(List(), LVM_GETITEMCOUNT, 0, 0)); i < count; ++i) {
      items.push_back(dialog->ClipText(i));
    }
    return items;
  }

  // The item with the playing mark, -1 for none (and the dialog's index agrees).
  int MarkedItem() const {
    int marked = -1;
    for (int i = 0, count = static_cast<int>(Items().size()); i < count; ++i) {
      if (SendMessageW(List(), LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_STATEIMAGEMASK)) {
        EXPECT_EQ(marked, -1) << "one playing mark at most";
        marked = i;
      }
    }
    EXPECT_EQ(marked, dialog->m_nPlayingClip);
    return marked;
  }

  int Overlay(int item) const {
    // The overlay index sits in bits 8 to 11 of the item state, so shifting by 8 gives the bare
    // number. A behaviour n appears as n + 1, since 0 means no overlay: behaviour 3 is read here
    // as 4.
    return static_cast<int>(SendMessageW(List(), LVM_GETITEMSTATE, static_cast<WPARAM>(item), LVIS_OVERLAYMASK) >> 8);
  }

  // Selects without a click (a click asks for the clip's duration).
  void Select(int item) {
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    // The index -1 addresses every item: the first message clears selection and focus everywhere,
    // the second sets them on one, so a single item is selected for the commands that follow.
    SendMessageW(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
    state.state = state.stateMask;
    SendMessageW(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&state));
  }
  void Click(int item) { ui::input::ClickListItem(List(), item); }
  void Press(int control) { SendMessageW(window, WM_COMMAND, static_cast<WPARAM>(control), 0); }
  void Play(int item) {
    // The play command works on the selected item, and the selection stays afterwards, so a case
    // can press remove or move next for the same clip.
    Select(item);
    Press(clipid::kPlay);
  }

  // The clip commands and the "Clip.Current" questions sent so far.
  // The dialog's clip calls; the position thread's "Clip.CurPos" polls come at their own times
  // (ClipPositionTest shows them).
  std::vector<std::wstring> ClipCalls() const {
    std::vector<std::wstring> calls;
    for (const std::wstring& call : EngineCalls()) {
      if (call.starts_with(L"method ControlCommand") || call.starts_with(L"method GetCurrentStateInfo")) {
        // The search starts at 7, behind "method ", and finds the blank after the method's name:
        // "method GetCurrentStateInfo Clip.Current" becomes "Clip.Current".
        std::wstring clipCall = call.substr(call.find(L' ', 7) + 1);
        if (!clipCall.starts_with(L"Clip.CurPos")) calls.push_back(std::move(clipCall));
      }
    }
    return calls;
  }

  std::wstring Label() const { return ControlText(window, clipid::kTime); }

  std::unique_ptr<ClipDialog> dialog;
  HWND window = nullptr;
};

struct Case {
  const char* name;
  std::vector<std::wstring> clips;
  std::function<void(ClipListTest&, ClipDialog&)> act;  // after the clips were added and the record cleared
  std::vector<std::wstring> items;                      // the list afterwards
  // Index in the list after the action, -1 for no mark; a removal or move may shift it, as C goes
  // from 2 to 1 when A is removed.
  int marked;
  std::vector<std::wstring> calls;  // the clip commands the action sent
  std::wstring label;               // empty: not checked
  std::vector<std::wstring> messages;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"a listed path is selected and nothing is sent",
       {L"A.mp4", L"B.mp4"},
       [](ClipListTest& t, ClipDialog& d) {
         // False here does not mean that the engine refused: the path is already listed, so no
         // Clip.Add and no behaviour 2 are sent, and no message appears though the call is
         // interactive.
         EXPECT_FALSE(d.AddFileToList(L"A.mp4", 2, true));
         (void)t;
       },
       {L"A.mp4", L"B.mp4"},
       -1,
       {},
       L"",
       {}},
      {"removing a clip before the playing one keeps the mark on its clip",
       {L"A.mp4", L"B.mp4", L"C.mp4"},
       [](ClipListTest& t, ClipDialog&) {
         t.Play(2);
         t.Select(0);
         t.Press(clipid::kRemove);
       },
       {L"B.mp4", L"C.mp4"},
       1,
       {L"Clip.Start C.mp4", L"Clip.Remove A.mp4"},
       L"",
       {}},
      {"the playing clip the engine refuses to remove stays",
       {L"A.mp4"},
       [](ClipListTest& t, ClipDialog&) {
         // The dialog does not decide by itself that a playing clip must stay: Clip.Remove is
         // sent, and the item and its mark survive because the engine answers -1.
         fakeengine::ScriptCommand(L"Clip.Remove", L"A.mp4", -1);
         t.Play(0);
         t.Press(clipid::kRemove);
       },
       {L"A.mp4"},
       0,
       {L"Clip.Start A.mp4", L"Clip.Remove A.mp4"},
       L"",
       {L"TCW4: File cannot be removed from the list, because it is playing."}},
      {"moving the playing clip up moves the mark and the behaviours",
       {L"A.mp4", L"B.mp4", L"C.mp4"},
       [](ClipListTest& t, ClipDialog&) {
         fakeengine::ScriptCommand(L"Clip.GetBehaviour", L"B.mp4", 3);
         // After the move the two rows that changed places ask for their behaviour again, the
         // moved clip first; C is not asked. The 3 gives overlay 4, the -1 gives none.
         fakeengine::ScriptCommand(L"Clip.GetBehaviour", L"A.mp4", -1);
         t.Play(1);
         t.Press(id::kClipMoveUp);
         EXPECT_EQ(t.Overlay(0), 4) << "B's behaviour 3";
         EXPECT_EQ(t.Overlay(1), 0) << "no behaviour known for A";
       },
       {L"B.mp4", L"A.mp4", L"C.mp4"},
       0,
       {L"Clip.Start B.mp4", L"Clip.MoveUp B.mp4", L"Clip.GetBehaviour B.mp4", L"Clip.GetBehaviour A.mp4"},
       L"",
       {}},
      {"the first item up and the last down do nothing",
       {L"A.mp4", L"B.mp4"},
       [](ClipListTest& t, ClipDialog&) {
         t.Select(0);
         t.Press(id::kClipMoveUp);
         t.Select(1);
         t.Press(id::kClipMoveDown);
       },
       {L"A.mp4", L"B.mp4"},
       -1,
       {},
       L"",
       {}},
      {"a move the engine refuses changes neither list",
       {L"A.mp4", L"B.mp4"},
       [](ClipListTest& t, ClipDialog&) {
         // The answer 1 counts as a refusal, so the items stay, the mark stays on A and no
         // behaviour is asked. The 30 given for Clip.Start is the duration in seconds that the
         // label shows.
         fakeengine::ScriptCommand(L"Clip.MoveDown", L"", 1);
         fakeengine::ScriptCommand(L"Clip.Start", L"", 30);
         t.Play(0);
         t.Press(id::kClipMoveDown);
       },
       {L"A.mp4", L"B.mp4"},
       0,
       {L"Clip.Start A.mp4", L"Clip.MoveDown A.mp4"},
       L"00:00 / 00:30",
       {}},
      {"a clip of 3725 s starts with minutes beyond 59",
       {L"A.mp4"},
       [](ClipListTest& t, ClipDialog&) {
         // 62 * 60 + 5 = 3725: the label has no hour field, so the minutes go on counting.
         fakeengine::ScriptCommand(L"Clip.Start", L"A.mp4", 3725);
         t.Play(0);
       },
       {L"A.mp4"},
       0,
       {L"Clip.Start A.mp4"},
       L"00:00 / 62:05",
       {}},
      {"a click with no clip playing shows its duration and keeps the stored one",
       {L"A.mp4", L"B.mp4"},
       [](ClipListTest& t, ClipDialog& d) {
         fakeengine::ScriptCommand(L"Clip.Start", L"", 100);
         // B's 200 seconds show as 03:20, but m_clipPosition keeps the 100 that Clip.Start gave
         // for A: a click changes the label and not the stored time.
         fakeengine::ScriptCommand(L"Clip.Duration", L"B.mp4", 200);
         t.Play(0);
         t.Press(clipid::kStop);
         t.Click(1);
         EXPECT_EQ(d.m_clipPosition.Time().duration, 100);
       },
       {L"A.mp4", L"B.mp4"},
       -1,
       {L"Clip.Start A.mp4", L"Clip.Stop 0", L"Clip.Duration B.mp4"},
       L"00:00 / 03:20",
       {}},
      {"a click while a clip plays asks nothing",
       {L"A.mp4", L"B.mp4"},
       [](ClipListTest& t, ClipDialog&) {
         fakeengine::ScriptCommand(L"Clip.Start", L"", 100);
         t.Play(0);
         t.Click(1);
       },
       {L"A.mp4", L"B.mp4"},
       0,
       {L"Clip.Start A.mp4"},
       L"00:00 / 01:40",
       {}},
      {"a clip event 4 stops the broadcast and clears the mark",
       {L"A.mp4"},
       [](ClipListTest& t, ClipDialog& d) {
         t.Play(0);
         // Value 4 sends Clip.Stop, has the broadcast stopped once and sets the label to zero;
         // value 2 in the next case clears the mark without either stop.
         d.Event(L"111", L"4");
         EXPECT_EQ(d.stopsBeforeExit, 1);
       },
       {L"A.mp4"},
       -1,
       {L"Clip.Start A.mp4", L"Clip.Stop 0"},
       L"00:00 / 00:00",
       {}},
      {"a clip event 2 ends the time display",
       {L"A.mp4", L"B.mp4"},
       [](ClipListTest& t, ClipDialog& d) {
         t.Play(0);
         d.Event(L"111", L"2");
         EXPECT_EQ(d.stopsBeforeExit, 0);
       },
       {L"A.mp4", L"B.mp4"},
       -1,
       {L"Clip.Start A.mp4"},
       L"",
       {}},
      {"a clip event names a clip the list does not hold: the display ends",
       {L"A.mp4"},
       [](ClipListTest& t, ClipDialog& d) {
         // The answer is no item of the list, so there is nothing to mark, and no Clip.Duration is
         // asked for it.
         fakeengine::ScriptResult(dispid::kGetCurrentStateInfo, DISPATCH_METHOD, CComVariant(L"other.mp4"));
         t.Play(0);
         d.Event(L"111", L"0");
       },
       {L"A.mp4"},
       -1,
       {L"Clip.Start A.mp4", L"Clip.Current"},
       L"",
       {}},
      {"0x8004025C gives the compatibility message",
       {},
       [](ClipListTest&, ClipDialog& d) {
         // Both adds reach the engine and are refused, but one message is expected, since the
         // second call is not interactive.
         fakeengine::ScriptCommand(L"Clip.Add", L"", static_cast<LONG>(0x8004025C));
         EXPECT_FALSE(d.AddFileToList(L"A.mp4", 0, true));
         EXPECT_FALSE(d.AddFileToList(L"B.mp4", 0, false)) << "no message when not interactive";
       },
       {},
       -1,
       {L"Clip.Add A.mp4", L"Clip.Add B.mp4"},
       L"",
       {L"TCW4: File could not be added, because it is not compatible with the selected broadcast mode "
        L"(Audio/Video Only or Video+Audio)."}},
      {"another failure code is shown in hexadecimal",
       {},
       [](ClipListTest&, ClipDialog& d) {
         fakeengine::ScriptCommand(L"Clip.Add", L"", static_cast<LONG>(0x80004005));
         EXPECT_FALSE(d.AddFileToList(L"A.mp4", 0, true));
       },
       {},
       -1,
       {L"Clip.Add A.mp4"},
       L"",
       {L"TCW4: Adding file failed. (80004005)"}},
      {"clearing while a clip plays stops it first and keeps what the engine refuses",
       {L"A.mp4", L"B.mp4", L"C.mp4"},
       [](ClipListTest& t, ClipDialog& d) {
         // The clear sends Clip.Stop before the removals and goes on to the end of the list. C
         // stays because the engine refused it, without a message for that file; the single
         // message tells of the changed broadcast type.
         fakeengine::ScriptCommand(L"Clip.Remove", L"C.mp4", -1);
         t.Play(1);
         d.ClearFileList(true);
       },
       {L"C.mp4"},
       -1,
       {L"Clip.Start B.mp4", L"Clip.Stop 0", L"Clip.Remove A.mp4", L"Clip.Remove B.mp4", L"Clip.Remove C.mp4"},
       L"",
       {L"TCW4: Event Broadcast Type was changed. Removing all files from the list."}},
  };
  return cases;
}

TEST_F(ClipListTest, TheListFollowsTheEnginesAnswers) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    ClipDialog& d = Open(c.clips);
    c.act(*this, d);
    EXPECT_EQ(Items(), c.items);
    EXPECT_EQ(MarkedItem(), c.marked);
    EXPECT_EQ(ClipCalls(), c.calls);
    if (!c.label.empty()) {
      EXPECT_EQ(Label(), c.label);
    }
    EXPECT_EQ(MessageBoxTexts(), c.messages);
    // The old dialog must go before Open resets the engine and builds the next one; the assignment
    // there would destroy it only after the new one exists.
    dialog.reset();
  }
}

TEST_F(ClipListTest, ClipEventsThatRollOnMoveTheMarkToTheEnginesClip) {
  // These values make the dialog ask Clip.Current for the clip now playing; 2 and 4 in the table
  // above clear the mark without asking.
  for (const wchar_t* value : {L"0", L"1", L"3"}) {
    SCOPED_TRACE(winbase::ToNarrow(value));
    Open({L"A.mp4", L"B.mp4"});
    fakeengine::ScriptCommand(L"Clip.Duration", L"B.mp4", 42);
    fakeengine::ScriptResult(dispid::kGetCurrentStateInfo, DISPATCH_METHOD, CComVariant(L"B.mp4"));
    Play(0);
    // The engine names B as current, so no second Clip.Start is sent: B is found at index 1, and
    // its 42 seconds go to both the label and the stored time, unlike after a click.
    dialog->Event(L"111", value);
    EXPECT_EQ(MarkedItem(), 1);
    EXPECT_EQ(Label(), L"00:00 / 00:42");
    EXPECT_EQ(dialog->m_clipPosition.Time().duration, 42);
    EXPECT_EQ(ClipCalls(), (std::vector<std::wstring>{L"Clip.Start A.mp4", L"Clip.Current", L"Clip.Duration B.mp4"}));
    dialog.reset();
  }
}

TEST_F(ClipListTest, AddedClipsGetTheirKindAndBehaviour) {
  ClipDialog& d = Open({});
  EXPECT_TRUE(d.AddFileToList(L"/media/song.MP3", 2, true));
  // The behaviour follows the path after a comma, and the path's own comma is sent as it is, so in
  // "/media/a,b.mp4,4" the last comma is the one that separates.
  EXPECT_TRUE(d.AddFileToList(L"/media/a,b.mp4", 4, true));
  EXPECT_EQ(ClipCalls(),
            (std::vector<std::wstring>{L"Clip.Add /media/song.MP3", L"Clip.SetBehaviour /media/song.MP3,2",
                                       L"Clip.Add /media/a,b.mp4", L"Clip.SetBehaviour /media/a,b.mp4,4"}));
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  for (const auto& [index, image] : {std::pair{0, kImageAudioFile}, std::pair{1, kImageVideoFile}}) {
    item.iItem = index;
    SendMessageW(List(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(item.iImage, image);
  }
  EXPECT_EQ(Overlay(0), 3);
  EXPECT_EQ(Overlay(1), 5);
  EXPECT_FALSE(d.AddFileToList(L"", 0, true));
  EXPECT_EQ(Items().size(), 2u);
}

TEST_F(ClipListTest, TheBehaviourMenuShowsTheClipsBehaviourAndSetsTheChosenOne) {
  ClipDialog& d = Open({L"/media/a,b.mp4"});
  // The 2 puts the check mark on the third behaviour of the menu, Back to Live Source.
  fakeengine::ScriptCommand(L"Clip.GetBehaviour", L"", 2);
  RECT place{};
  GetWindowRect(List(), &place);
  const POINT inside{place.left + 5, place.top + 5};
  ui::input::RightClick(List(), inside);
  EXPECT_TRUE(ui::HeadlessFrontEnd::Instance().Records().empty()) << "no menu without a selected clip";
  Select(0);
  // The answer is a command id and has to be ready before the click that opens the menu. Counting
  // from 0 at Roll to Next Clip, 3 is Loop Clip, which is then sent as behaviour 3.
  ui::HeadlessFrontEnd::Instance().ScriptAnswer(kCommandFirstBehaviour + 3);
  ui::input::RightClick(List(), inside);
  const std::vector<ui::AskedRecord> records = ui::HeadlessFrontEnd::Instance().Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text,
            L"At End [disabled] [default]\n-\nRoll to Next Clip\nRoll to First Clip\nBack to Live Source [checked]\n"
            L"Loop Clip\nStop Broadcasting\n");
  EXPECT_EQ(ClipCalls(),
            (std::vector<std::wstring>{L"Clip.GetBehaviour /media/a,b.mp4", L"Clip.SetBehaviour /media/a,b.mp4,3"}));
  EXPECT_EQ(Overlay(0), 4);
  ui::HeadlessFrontEnd::Instance().ClearScript();
  EXPECT_FALSE(d.OnClipListContextMenu(window, inside)) << "the dialog's own right click is not the list's";
  ui::input::RightClick(List(), POINT{place.right + 5, place.top + 5});
  EXPECT_TRUE(ui::HeadlessFrontEnd::Instance().Records().empty()) << "a point outside the list shows nothing";
}

}  // namespace
}  // namespace desktoptest
