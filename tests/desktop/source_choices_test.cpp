// The operator's source, size, destination, format and mute choices as the
// engine gets them.
#include "app/app_tables.h"
#include "broadcast_fixture.h"
#include "common/registry_settings.h"
#include "ui/input.h"
#include "winbase/text.h"

namespace desktoptest {
namespace {

using namespace tavoran;

using SourceChoicesTest = BroadcastTest;

// Gives the index of the entry that equals the whole text, ignoring case, or CB_ERR (-1) if there
// is none. The -1 passed as start makes the search cover the list from its first entry.
int Find(HWND dialog, int id, const std::wstring& text) {
  return static_cast<int>(SendDlgItemMessageW(dialog, id, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                              reinterpret_cast<LPARAM>(text.c_str())));
}

// A hidden list's new selection, as the dialog's code gets it from the list.
void PickHidden(HWND dialog, int id, LRESULT index) {
  // CB_SETCURSEL sends no CBN_SELCHANGE of its own, so without the second message the dialog would
  // never learn of the new selection.
  SendDlgItemMessageW(dialog, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

TEST_F(SourceChoicesTest, TheDestinationSelectsItsOutputFormat) {
  // The rows run in order on one dialog, and the last depends on the one before: .txt suggests
  // nothing, so "WindowsMedia" is still selected from the .wmv row. The upper-case .MP4 and RTMP
  // rows show that case is ignored, and the two udp rows differ only in the .ts path.
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {L"udp://239.0.0.1:1234/stream.ts", L"MPEG-2 TS UDP Stream"},
      {L"udp://239.0.0.1:1234", L"MPEG-2 ES UDP Stream"},
      {L"C:\\out\\show.MP4", L"H.264 File (Baseline)"},
      {L"/tmp/show.mpg", L"MPEG-2 File"},
      {L"RTMP://host/live", L"H.264 RTMP Stream (Flash)"},
      {L"rtsp://host/stream", L"H.264 RTSP Stream"},
      {L"/tmp/show.wmv", L"WindowsMedia"},
      {L"/tmp/show.txt", L"WindowsMedia"},  // nothing suggested: the selection stays
  };
  BroadcastDialog& d = Open();
  for (const auto& [url, format] : cases) {
    // CB_ADDSTRING returns the index of the new entry, which is then the one picked.
    const LRESULT entry =
        SendDlgItemMessageW(window, id::kDestinationHistory, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(url.c_str()));
    fakeengine::Reset();
    PickHidden(window, id::kDestinationHistory, entry);
    // The list must hold this one call: the format list follows the address, but that change alone
    // puts no OutputFormat.
    EXPECT_EQ(EngineCalls(), std::vector<std::wstring>{L"put DestinationURL " + url});
    EXPECT_EQ(d.ListText(id::kOutputFormat), format) << winbase::ToNarrow(url);
  }
  fakeengine::Reset();
  // Position 5 in the list stands for the engine's format 8, so the position must be translated
  // and not passed on.
  PickHidden(window, id::kOutputFormat, 5);
  EXPECT_EQ(EngineCalls(), std::vector<std::wstring>{L"put OutputFormat 8"});
}

TEST_F(SourceChoicesTest, TheCaptureSizeAndTheBitrateListsReachTheEngine) {
  Open();
  HWND size = GetDlgItem(window, id::kCaptureSize);
  // An empty entry has no size to parse and falls back to 1280 by 720.
  for (const auto& [text, expected] : std::vector<std::pair<std::wstring, std::vector<std::wstring>>>{
           {L"1920x1080", {L"put VideoWidth 1920", L"put VideoHeight 1080"}},
           {L"", {L"put VideoWidth 1280", L"put VideoHeight 720"}}}) {
    SendMessageW(size, CB_RESETCONTENT, 0, 0);
    SendMessageW(size, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageW(size, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"other"));
    fakeengine::Reset();
    ui::input::Choose(size, 0);
    // Calls before the first width are ignored; from there on the order must be width, height,
    // then the preview's start, with nothing after it.
    EXPECT_EQ(CallsFrom(L"put VideoWidth"),
              (std::vector<std::wstring>{expected[0], expected[1], L"method StartPreview"}))
        << winbase::ToNarrow(text);
  }
  // Select() sends no notification, so this only sets a different starting entry and the choice of
  // 128 K below is a real change. K counts as 1000, hence 128000.
  Select(window, id::kVideoBitrate, L"2 M");
  fakeengine::Reset();
  ui::input::Choose(GetDlgItem(window, id::kVideoBitrate), Find(window, id::kVideoBitrate, L"128 K"));
  EXPECT_EQ(EngineCalls(), std::vector<std::wstring>{L"put VideoBitrate 128000"});
}

TEST_F(SourceChoicesTest, MuteAndUnmuteRestoreTheVolume) {
  Open();
  fakeengine::Reset();
  fakeengine::ScriptResult(dispid::kAudioVolume, DISPATCH_PROPERTYGET, CComVariant(73L));
  SendMessageW(window, WM_COMMAND, id::kMute, 0);
  EXPECT_EQ(ControlText(window, id::kMute), L"Unmute");
  SendMessageW(window, WM_COMMAND, id::kMute, 0);
  EXPECT_EQ(ControlText(window, id::kMute), L"Mute");
  // The volume is read once only. The second press puts back the 73 kept from the first, since
  // reading again while muted could give 0.
  EXPECT_EQ(EngineCalls(),
            (std::vector<std::wstring>{L"get AudioVolume", L"put AudioVolume 0", L"put AudioVolume 73"}));
}

// With clips listed a change to or from "No Video" asks first; No keeps the
// engine's source and the clips.
TEST_F(SourceChoicesTest, NoVideoWithClipsAsksAndNoRestoresTheSelection) {
  Open();
  // pszText points to non-const characters, so the text needs a writable array instead of a
  // literal.
  wchar_t clip[] = L"/tmp/clip.mp4";
  LVITEMW item{};
  item.mask = 1;  // LVIF_TEXT
  item.pszText = clip;
  SendDlgItemMessageW(window, id::kClipList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  fakeengine::Reset();
  // Source 0 is the camera, the engine's current source, to which the list must return after No.
  fakeengine::ScriptResult(dispid::kVideoSource, DISPATCH_PROPERTYGET, CComVariant(0L));
  ui::HeadlessFrontEnd::Instance().ScriptAnswer(IDNO);
  ui::input::Choose(GetDlgItem(window, id::kVideoDevice), Find(window, id::kVideoDevice, kNoVideo));
  EXPECT_EQ(MessageBoxTexts(),
            std::vector<std::wstring>{
                L"TCW4: Do you want to change the Video Type?\nThe file list will be cleared in that case."});
  EXPECT_EQ(ControlText(window, id::kVideoDevice), L"Camera");
  EXPECT_FALSE(Called(L"method StopPreview"));
  EXPECT_EQ(SendDlgItemMessageW(window, id::kClipList, LVM_GETITEMCOUNT, 0, 0), 1);

  // The engine's calls are not reset here, but the check above found no StopPreview, so one found
  // below comes from this second choice.
  ui::HeadlessFrontEnd::Instance().ClearScript();
  ui::HeadlessFrontEnd::Instance().ScriptAnswer(IDYES);
  ui::input::Choose(GetDlgItem(window, id::kVideoDevice), Find(window, id::kVideoDevice, kNoVideo));
  EXPECT_TRUE(dialog->m_bNoVideo);
  EXPECT_TRUE(Called(L"method StopPreview"));
  EXPECT_TRUE(Called(L"method StartPreview"));
}

// The card's names are listed only while its capture filter's class is registered.
TEST_F(SourceChoicesTest, TheCaptureCardIsListedWhenItsClassIsRegistered) {
  const wchar_t* cardKey = L"SOFTWARE\\Classes\\CLSID\\{39F50F4C-99E1-464A-B6F9-D605B4FB5918}";
  // Registered before Open(), so that the class is already there while the dialog is being
  // created.
  setRegistryString(cardKey, L"", L"card");
  BroadcastDialog& d = Open();
  EXPECT_GE(Find(window, id::kVideoDevice, kCardVideoNames[0]), 0);
  EXPECT_GE(Find(window, id::kAudioDevice, kCardAudioName), 0);
  ui::input::Choose(GetDlgItem(window, id::kAudioDevice), Find(window, id::kAudioDevice, kCardAudioName));
  // Choosing the card's sound also moves the video list to the card's first entry, although only
  // the audio list was touched.
  EXPECT_EQ(d.ListText(id::kVideoDevice), kCardVideoNames[0]);
  EXPECT_TRUE(Called(L"put AudioSource 110"));
  // The fixture's TearDown removes only the application's own key, so this one has to be deleted
  // here or later tests could list the card too. The checks above are EXPECTs, which let the test
  // run on to this line after a failure.
  RegDeleteTreeW(HKEY_CURRENT_USER, cardKey);
}

}  // namespace
}  // namespace desktoptest
