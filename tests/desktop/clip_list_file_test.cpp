// The clip list file: the bytes written for a list, names that need escaping
// or are long, what reading adds, refuses and reports, and the file kept
// between two runs of the dialog.
#include "dialog/clip_list_file.h"

#include <algorithm>
#include <optional>

#include "broadcast_fixture.h"
#include "dialog/clip_list.h"
#include "dialog/main_template.h"
#include "support/temp_dir.h"
#include "ui/controls.h"
#include "ui/headless.h"
#include "winbase/text.h"

namespace desktoptest {
namespace {

using namespace tavoran;

// Drives saving and loading of the clip list with the fake engine behind the dialog, and compares
// the file's bytes, the list's items, the engine's calls and the message boxes with what is
// expected. Open comes first: it builds the dialog, adds the starting clips and then clears the
// engine and the front end, so answers are scripted after it and the records show what the test
// itself caused. The last test replaces the dialog to check that a list saved on exit is read at
// the next start.
class FileDialog : public RecordingDialog {
 public:
  using tavoran::CMfcTestDlg::AddFileToList;
  using tavoran::CMfcTestDlg::ClipText;
  using tavoran::CMfcTestDlg::ListText;
  using tavoran::CMfcTestDlg::LoadFileList;
  using tavoran::CMfcTestDlg::SaveFileList;
};

class ClipListFileTest : public DesktopTest {
 protected:
  void TearDown() override {
    dialog.reset();
    DesktopTest::TearDown();
  }

  FileDialog& Open(const std::vector<std::wstring>& clips = {}) {
    dialog = std::make_unique<FileDialog>();
    EXPECT_TRUE(dialog->Create());
    ui::PumpWaitingMessages();
    for (const std::wstring& clip : clips) EXPECT_TRUE(dialog->AddFileToList(clip, 0, true));
    fakeengine::Reset();
    ui::HeadlessFrontEnd::Instance().ClearScript();
    return *dialog;
  }

  std::vector<std::wstring> Items() const {
    std::vector<std::wstring> items;
    for (int i = 0,
             count = static_cast<int>(SendDlgItemMessageW(dialog->m_hWnd, id::kClipList, LVM_GETITEMCOUNT, 0, 0));
         i < count; ++i) {
      items.push_back(dialog->ClipText(i));
    }
    return items;
  }

  std::vector<std::wstring> ClipCalls() const {
    std::vector<std::wstring> calls;
    for (const std::wstring& call : EngineCalls()) {
      // The prefix "method ControlCommand " is 22 characters long, so "method ControlCommand
      // Clip.Add /a.mp4" is kept as "Clip.Add /a.mp4".
      if (call.starts_with(L"method ControlCommand Clip.")) calls.push_back(call.substr(22));
    }
    return calls;
  }

  std::wstring Path(const std::string& name) const { return winbase::ToWide((dir_.path() / name).string()); }

  static void ExpectWellFormed(const std::wstring& path) {
    EXPECT_EQ(orvatest::RunCommand("xmllint --noout '" + winbase::ToNarrow(path) + "'"), 0) << winbase::ToNarrow(path);
  }

  std::unique_ptr<FileDialog> dialog;
};

TEST_F(ClipListFileTest, TheListIsWrittenAsItsLinesWithEscapedTexts) {
  FileDialog& d = Open({L"/media/Tom & Jerry <1>.mp4", L"/media/\"quoted\".mp3"});
  Select(d.m_hWnd, id::kVideoDevice, L"Camera");
  fakeengine::ScriptCommand(L"Clip.GetBehaviour", L"/media/Tom & Jerry <1>.mp4", 3);
  // The answer -1 leaves the action element out of this clip's entry, while the 3 above is written
  // as its number.
  fakeengine::ScriptCommand(L"Clip.GetBehaviour", L"/media/\"quoted\".mp3", -1);
  d.m_newEvent.localCopyPath = L"/rec/a&b.mp4";
  const std::wstring path = Path("list.xml");
  d.SaveFileList(path);
  EXPECT_EQ(orvatest::ReadFileText(winbase::ToNarrow(path)),
            "<filelist>\n"
            "\t<streamtype>3</streamtype>\n"
            "\t<lastlocalfilelocation>/rec/a&amp;b.mp4</lastlocalfilelocation>\n"
            "\t<file>\n"
            "\t\t<name>/media/Tom &amp; Jerry &lt;1&gt;.mp4</name>\n"
            "\t\t<action>3</action>\n"
            "\t</file>\n"
            "\t<file>\n"
            "\t\t<name>/media/&quot;quoted&quot;.mp3</name>\n"
            "\t</file>\n"
            "</filelist>\n");
  ExpectWellFormed(path);

  // Cleared so that the path checked below can come from the file alone. The load with mode 1
  // finds both clips still listed; equal items afterwards mean that they were neither lost nor
  // doubled.
  d.m_newEvent.localCopyPath.clear();
  d.LoadFileList(path, 1, false);
  EXPECT_EQ(Items(), (std::vector<std::wstring>{L"/media/Tom & Jerry <1>.mp4", L"/media/\"quoted\".mp3"}));
  d.LoadFileList(path, 0, true);
  EXPECT_EQ(d.m_newEvent.localCopyPath, L"/rec/a&b.mp4");
  EXPECT_EQ(MessageBoxTexts(), std::vector<std::wstring>{});
}

TEST_F(ClipListFileTest, AnAudioOnlyListIsStreamTypeTwoAndLoadingItSelectsNoVideo) {
  FileDialog& d = Open({L"/media/song.mp3"});
  Select(d.m_hWnd, id::kVideoDevice, L"Camera");
  // The camera is still selected, so the 2 expected in the file shows that the selected device
  // alone does not decide the stream type.
  d.m_account.videoEnabled = false;
  const std::wstring path = Path("audio.xml");
  d.SaveFileList(path);
  EXPECT_NE(orvatest::ReadFileText(winbase::ToNarrow(path)).find("\t<streamtype>2</streamtype>\n"), std::string::npos);
  // Video is allowed again and the engine's record emptied before loading, so "No Video" and the
  // put call below must stem from the file.
  d.m_account.videoEnabled = true;
  fakeengine::Reset();
  d.LoadFileList(path, 0, true);
  EXPECT_EQ(d.ListText(id::kVideoDevice), L"No Video");
  const LRESULT index = SendDlgItemMessageW(d.m_hWnd, id::kVideoDevice, CB_GETCURSEL, 0, 0);
  const std::vector<std::wstring> calls = EngineCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), L"put VideoSource " + std::to_wstring(index)), calls.end());
  EXPECT_TRUE(d.m_bNoVideo);
  EXPECT_TRUE(Items().empty()) << "mode 0 loads no clips";
}

TEST_F(ClipListFileTest, LoadingAddsEachNameOnceAndNamesTheRefusedOnes) {
  FileDialog& d = Open();
  // 611 characters in all, beyond the 260 of MAX_PATH, so a name cut to a fixed path buffer would
  // show in the items and calls below.
  const std::wstring longName = L"/media/" + std::wstring(600, L'x') + L".mp4";
  const std::wstring path = Path("in.xml");
  orvatest::WriteFileText(winbase::ToNarrow(path),
                          "<filelist><file><name>/a.mp4</name></file>"
                          "<file><name>/b.mp4</name><action>2</action></file>"
                          "<file><action>1</action></file>"
                          "<file><name>/a.mp4</name><action>4</action></file>"
                          "<file><name>/bad.mp4</name></file>"
                          "<file><name>" +
                              winbase::ToNarrow(longName) + "</name></file></filelist>");
  fakeengine::ScriptCommand(L"Clip.Add", L"/bad.mp4", static_cast<LONG>(0x80004005));
  d.LoadFileList(path, 1, false);
  EXPECT_EQ(Items(), (std::vector<std::wstring>{L"/a.mp4", L"/b.mp4", longName}));
  // A missing action is sent as 0. The repeated /a.mp4 sends nothing, so its action 4 does not
  // replace the 0, and the refused /bad.mp4 gets no Clip.SetBehaviour.
  EXPECT_EQ(ClipCalls(),
            (std::vector<std::wstring>{L"Clip.Add /a.mp4", L"Clip.SetBehaviour /a.mp4,0", L"Clip.Add /b.mp4",
                                       L"Clip.SetBehaviour /b.mp4,2", L"Clip.Add /bad.mp4", L"Clip.Add " + longName,
                                       L"Clip.SetBehaviour " + longName + L",0"}));
  // The repeated name is reported along with the refused one; the entry without a name appears in
  // the log instead. Each name is followed by a blank, hence the one at the end.
  EXPECT_EQ(MessageBoxTexts(),
            std::vector<std::wstring>{L"TCW4: Following files could not be added to the list:\n/a.mp4 /bad.mp4 "});
  EXPECT_NE(Log().find("LoadFileList: a file without a name is skipped"), std::string::npos);
}

TEST_F(ClipListFileTest, UnreadableFilesAreReportedAndLoseNothing) {
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // none: no file
    bool silent;
    std::vector<std::wstring> messages;
  };
  const std::wstring wrongRoot = L"Tavoran: Error loading session file - playlist will be empty.";  // the XML loader's
  const std::wstring failed = L"TCW4: Failed to load session file list.";
  // The silent flag holds back the second message but not the loader's own; a missing file gives
  // neither, even when not silent. The cut file names a clip that must not reach the list. The
  // binary bytes carry an explicit length of 6 because a string built from the literal alone would
  // end at the zero byte.
  const std::vector<Case> cases = {
      {"a missing file is silent", std::nullopt, false, {}},
      {"another root, silent", "<playlist><file><name>/a.mp4</name></file></playlist>", true, {wrongRoot}},
      {"another root", "<playlist/>", false, {wrongRoot, failed}},
      {"cut short", "<filelist><file><name>/a.mp4</na", false, {wrongRoot, failed}},
      {"binary", std::string("\x01\xff\xfe<\x00>", 6), false, {wrongRoot, failed}},
      {"empty", "", false, {wrongRoot, failed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileDialog& d = Open({L"/kept.mp4"});
    const std::wstring path = Path("bad.xml");
    std::filesystem::remove(winbase::ToNarrow(path));
    if (c.bytes) orvatest::WriteFileText(winbase::ToNarrow(path), *c.bytes);
    d.LoadFileList(path, 1, c.silent);
    EXPECT_EQ(MessageBoxTexts(), c.messages);
    EXPECT_EQ(Items(), std::vector<std::wstring>{}) << "the list is cleared before it is read";
    if (c.bytes) {
      EXPECT_EQ(orvatest::ReadFileText(winbase::ToNarrow(path)), *c.bytes) << "the file is left as it was";
    }
    // Without this, Open would construct the next dialog while the old one still exists, since the
    // assignment destroys the old one last.
    dialog.reset();
  }
}

TEST_F(ClipListFileTest, TheSaveButtonAddsTheExtensionAndSavesNoEmptyList) {
  FileDialog& d = Open();
  ui::HeadlessFrontEnd::Instance().ScriptChooser({true, Path("never.xml")});
  SendMessageW(d.m_hWnd, WM_COMMAND, clipid::kSave, 0);
  EXPECT_TRUE(ui::HeadlessFrontEnd::Instance().Records().empty()) << "an empty list asks for no file";
  ASSERT_TRUE(d.AddFileToList(L"/a.mp4", 0, true));
  // A name without the extension gets .xml appended, and LIST.XML shows that an extension in
  // capitals is accepted and not doubled.
  for (const auto& [chosen, written] : {std::pair{"list", "list.xml"}, std::pair{"LIST.XML", "LIST.XML"}}) {
    ui::HeadlessFrontEnd::Instance().ClearScript();
    ui::HeadlessFrontEnd::Instance().ScriptChooser({true, Path(chosen)});
    SendMessageW(d.m_hWnd, WM_COMMAND, clipid::kSave, 0);
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / written)) << written;
    ExpectWellFormed(Path(written));
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "list")) << "no file without the extension";
}

TEST_F(ClipListFileTest, AFailedWriteKeepsTheSavedList) {
  FileDialog& d = Open({L"/a.mp4"});
  const std::wstring path = Path("kept.xml");
  orvatest::WriteFileText(winbase::ToNarrow(path), "<filelist/>\n");
  // A directory already holds that name, so opening a file there fails, and the save must end with
  // the old bytes in place.
  std::filesystem::create_directory(winbase::ToNarrow(path) + ".saving");  // the temporary file cannot be made
  d.SaveFileList(path);
  EXPECT_EQ(orvatest::ReadFileText(winbase::ToNarrow(path)), "<filelist/>\n");
  EXPECT_FALSE(WriteClipListFile(Path("no-such-folder/list.xml"), "<filelist/>\n"));
}

TEST_F(ClipListFileTest, TheListSavedAtExitIsThereAtTheNextStart) {
  {
    FileDialog& d = Open({L"/media/one.mp4", L"/media/two & more.mp4"});
    // The save on exit asks for this behaviour and stores it. The Reset after the block drops the
    // answer, so the 3 expected at the end can come from the file alone.
    fakeengine::ScriptCommand(L"Clip.GetBehaviour", L"/media/two & more.mp4", 3);
    SendMessageW(d.m_hWnd, WM_COMMAND, id::kExit, 0);
    ExpectWellFormed(winbase::ToWide(ClipListFile().string()));
    dialog.reset();
  }
  fakeengine::Reset();
  // Open is not used here, as it would clear the record and lose the Clip.SetBehaviour call made
  // while the dialog starts.
  dialog = std::make_unique<FileDialog>();
  ASSERT_TRUE(dialog->Create());
  ui::PumpWaitingMessages();
  EXPECT_EQ(Items(), (std::vector<std::wstring>{L"/media/one.mp4", L"/media/two & more.mp4"}));
  const std::vector<std::wstring> calls = ClipCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), L"Clip.SetBehaviour /media/two & more.mp4,3"), calls.end());
}

}  // namespace
}  // namespace desktoptest
