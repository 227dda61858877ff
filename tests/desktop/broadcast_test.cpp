// The broadcast road against the fake engine: what a start hands the engine,
// in order; the failures' texts and the way back to the preview; the scale
// choice; the local copy; the destination history; Stop; the bandwidth check.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/app_settings.h"
#include "app/app_tables.h"
#include "broadcast_fixture.h"
#include "common/registry_settings.h"
#include "dialog/broadcast_texts.h"
#include "dialog/main_template.h"
#include "support/wait_until.h"
#include "ui/controls.h"
#include "ui/headless.h"
#include "winbase/text.h"

namespace desktoptest {
namespace {

using namespace tavoran;

// Each press lacks one thing: the first has no sign-in and leads to a connect, the second has a
// sign-in but no active event and leads to a new one.
TEST_F(BroadcastTest, WithoutSignInOrEventTheBroadcastLeadsThereFirst) {
  BroadcastDialog& d = Open();
  // Taken after Open, so that connects made while the dialog opens don't count.
  const int connectsAtStart = d.connects;
  d.Account().signedIn = false;
  Broadcast();
  EXPECT_EQ(d.connects, connectsAtStart + 1);
  d.Account().signedIn = true;
  d.Event().active = false;
  Broadcast();
  EXPECT_EQ(d.newEvents, 1);
  // StopBroadcast is the first call of a real start, so its absence shows that the press turned
  // away before touching the engine.
  EXPECT_FALSE(Called(L"method StopBroadcast"));
}

// The whole start, in order, then Stop back to the preview.
TEST_F(BroadcastTest, AStartHandsTheEngineItsOutputsInOrderAndStopReturnsToThePreview) {
  BroadcastDialog& d = Open();
  d.Account().castId = L"alice";
  d.Account().password = L"pw";
  d.Account().publishHost = L"ingest.test";
  d.Account().publishPort = 1935;
  d.Account().publishApp = L"live";
  d.Account().publishParameters = L"token=t";
  d.Account().publishStream = L"show";
  Select(window, id::kVideoBitrate, L"512 K");
  Select(window, id::kAudioBitrate, L"64 K");
  Broadcast();
  // The address is host, port and application, then the publish parameters as the query with
  // recordstream=false appended, then a plus sign and the stream name. castId and password don't
  // appear in it.
  const std::wstring url = L"rtmp://ingest.test:1935/live?token=t&recordstream=false+show";
  // The whole list is compared, so an added, missing or moved call fails. The running broadcast
  // and preview are stopped before any setting is put, and StartBroadcast comes after the last
  // one. In the resize calls the second number is the output, here 0. The bitrate texts turn into
  // bits per second: "512 K" is put as 512000 and "64 K" as 64000.
  EXPECT_EQ(EngineCalls(), (std::vector<std::wstring>{
                               L"method StopBroadcast",
                               L"method StopPreview",
                               L"put DestinationURL " + url,
                               L"method SetConfig H264Profile Main",
                               L"method SetConfig H264Level 31",
                               L"put EnableResize 0",
                               L"method SetVideoResizeWidth 0 0",
                               L"method SetVideoResizeHeight 0 0",
                               L"put VideoBitrate 512000",
                               L"put AudioBitrate 64000",
                               L"get NumberOfVideoSources",
                               L"put VideoSource 0",
                               L"put VideoSource2 -1",  // the second list is empty
                               L"put AudioSource 0",
                               L"method StartBroadcast",
                           }));
  EXPECT_EQ(ControlText(window, id::kOnAir), L"LIVE, ON AIR");
  EXPECT_EQ(ControlText(window, id::kStatus), L"Encoder Running.");
  // On air the start button and the device list are locked while the bitrate list stays usable.
  // The checks after Stop expect the two locked ones to be enabled again.
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, id::kBroadcast)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, id::kVideoDevice)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, id::kVideoBitrate)));
  EXPECT_TRUE(MessageBoxTexts().empty());
  // The history keeps the destination without its query.
  wchar_t stored[260] = {};
  // The size is passed in bytes, not characters. The stored text ends before the question mark, so
  // the stream name after the plus sign is gone too.
  getRegistryKey(kHistoryUrlKey, L"Value_0", stored, sizeof stored, nullptr);
  EXPECT_EQ(std::wstring(stored), L"rtmp://ingest.test:1935/live");

  // Clears the recorded calls of the start, which also contain a StopBroadcast; otherwise the
  // checks below could be met by those.
  fakeengine::Reset();
  SendMessageW(window, WM_COMMAND, kCommandStopF6, 0);
  EXPECT_EQ(CallsFrom(L"method StopBroadcast").front(), L"method StopBroadcast");
  EXPECT_TRUE(Called(L"method StartPreview"));
  EXPECT_EQ(ControlText(window, id::kOnAir), L"OFF AIR");
  EXPECT_EQ(ControlText(window, id::kStatus), L"Preview Running");
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, id::kBroadcast)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(window, id::kVideoDevice)));
  EXPECT_NE(Log().find("CMfcTestDlg::OnAcceleratorStop: Stopping Broadcast"), std::string::npos);
}

// The encoder profile follows the destination on a lower-cased copy.
TEST_F(BroadcastTest, RtmpAndMp4DestinationsGetTheMainProfile) {
  BroadcastDialog& d = Open();
  // The udp round expects no SetConfig calls although the two rounds before it made them, so it
  // relies on Broadcast leaving just its own calls in the record. "Show.MP4" covers the extension
  // in upper case.
  for (const auto& [url, expected] : std::vector<std::pair<std::wstring, bool>>{
           {L"rtmp://host/live", true}, {L"/tmp/Show.MP4", true}, {L"udp://127.0.0.1:1234", false}}) {
    d.DestinationUrl() = url;  // no credentials: the destination stays as it is
    Broadcast();
    EXPECT_EQ(Called(L"method SetConfig H264Profile Main"), expected) << winbase::ToNarrow(url);
    EXPECT_EQ(Called(L"method SetConfig H264Level 31"), expected) << winbase::ToNarrow(url);
  }
}

TEST_F(BroadcastTest, TheScaleChoiceReachesEachOutput) {
  struct Case {
    const char* name;
    bool scale;
    const wchar_t* width;
    const wchar_t* height;
    std::vector<std::wstring> expected;
  };
  // A size goes out as a pair or not at all: with no height, or with a width of 16, neither resize
  // call is made although EnableResize is still put as 1. Unchecked sends 0 for both, whatever the
  // lists show. The trailing 1 is the output given to ApplyResizeToOutput.
  const std::vector<Case> cases = {
      {"unchecked",
       false,
       L"640",
       L"360",
       {L"put EnableResize 0", L"method SetVideoResizeWidth 0 1", L"method SetVideoResizeHeight 0 1"}},
      {"checked",
       true,
       L"640",
       L"360",
       {L"put EnableResize 1", L"method SetVideoResizeWidth 640 1", L"method SetVideoResizeHeight 360 1"}},
      {"no height", true, L"288", L"", {L"put EnableResize 1"}},
      {"16 is too small", true, L"16", L"360", {L"put EnableResize 1"}},
  };
  BroadcastDialog& d = Open();
  for (const Case& c : cases) {
    CheckDlgButton(window, id::kScale, c.scale ? BST_CHECKED : BST_UNCHECKED);
    Select(window, id::kScaleWidth, c.width);
    if (*c.height) {
      Select(window, id::kScaleHeight, c.height);
    } else {
      // The case before leaves a height selected, so both the selection and the text are cleared;
      // otherwise "no height" would run with 360.
      SendDlgItemMessageW(window, id::kScaleHeight, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
      SetWindowTextW(GetDlgItem(window, id::kScaleHeight), L"");
    }
    fakeengine::Reset();
    d.ApplyResizeToOutput(1);
    EXPECT_EQ(EngineCalls(), c.expected) << c.name;
  }
}

TEST_F(BroadcastTest, AFailedStartIsNamedAndReturnsToThePreview) {
  struct Case {
    HRESULT code;
    LONG lastError;
    std::wstring text;
  };
  // E_FAIL alone doesn't name the cause, so there the engine's LastError picks the text:
  // 0x80040411 gives the connection message, 1920 the file message, and 0 falls through to the
  // general form. That form, also used for the last code, is "Error: ", the description and the
  // code in hexadecimal.
  const std::vector<Case> cases = {
      {static_cast<HRESULT>(0x8007007B), 0, L"Illegal File/Destination Name"},
      {static_cast<HRESULT>(0x8004022F), 0, L"Illegal Filename or Stream Format"},
      {static_cast<HRESULT>(0x80020009), 0, L"Class not registered - probably missing component/codec."},
      {static_cast<HRESULT>(0x80040154), 0, L"Missing component - class not registered, please reinstall"},
      {E_FAIL, static_cast<LONG>(0x80040411),
       L"Could not connect your broadcast to the streaming network.  Please ensure that you have an internet "
       L"connection, that your connection allows port 80 and 1935, and that your firewall allows all traffic for "
       L"the Tavoran Castwright."},
      {E_FAIL, 1920, L"Could not write to file (either due to missing access permission or a wrong path)."},
      {E_FAIL, 0, L"Error: Unspecified error (0x80004005)"},
      {static_cast<HRESULT>(0x80040240), 0,
       L"Error: Unknown destination format (VFW_E_UNKNOWN_FILE_TYPE) (0x80040240)"},
  };
  Open();
  for (const Case& c : cases) {
    // The checks below compare whole lists, so each round has to start without the message boxes
    // and engine calls of the round before.
    ui::HeadlessFrontEnd::Instance().ClearScript();
    fakeengine::Reset();
    // The failure and the LastError value are scripted after Reset. The description "refused"
    // appears in none of the expected texts: the message is chosen from the code and LastError.
    fakeengine::ScriptFailure(dispid::kStartBroadcast, DISPATCH_METHOD, c.code, L"refused");
    fakeengine::ScriptResult(dispid::kLastError, DISPATCH_PROPERTYGET, CComVariant(c.lastError));
    SendMessageW(window, WM_COMMAND, id::kBroadcast, 0);
    // The message box puts "TCW4: " before the text; the status line shows the text alone.
    EXPECT_EQ(MessageBoxTexts(), std::vector<std::wstring>{L"TCW4: " + c.text}) << std::hex << c.code;
    EXPECT_EQ(ControlText(window, id::kStatus), c.text);
    // LastError is read directly after the failed start, ahead of the stop calls. Then broadcast
    // and preview are both stopped before the preview is started again, the same two stops that
    // open a normal start.
    EXPECT_EQ(CallsFrom(L"method StartBroadcast"),
              (std::vector<std::wstring>{L"method StartBroadcast", L"get LastError", L"method StopBroadcast",
                                         L"method StopPreview", L"method StartPreview"}))
        << std::hex << c.code;
    EXPECT_NE(ControlText(window, id::kOnAir), L"LIVE, ON AIR");
  }
}

// This abort differs from a failed start: it shows its message without trying StartBroadcast, and
// it doesn't start the preview either.
TEST_F(BroadcastTest, NeitherVideoNorAudioStopsBeforeTheStart) {
  Open();
  Select(window, id::kVideoDevice, kNoVideo);
  Select(window, id::kAudioDevice, kNoAudio);
  Broadcast();
  EXPECT_EQ(MessageBoxTexts(), std::vector<std::wstring>{L"TCW4: Neither Video nor Audio is enabled. Aborting."});
  EXPECT_FALSE(Called(L"method StartBroadcast"));
  EXPECT_FALSE(Called(L"method StartPreview"));
}

// The local copy: its own folder when that exists, else My Videos under the default name.
TEST_F(BroadcastTest, TheLocalCopyIsOutputOneOrFallsBackToMyVideos) {
  // Not created here: the directory check at the end of the loop shows that the fallback creates
  // the folder itself.
  const std::filesystem::path videos = dir_.path() / "Videos";
  const std::filesystem::path config = dir_.path() / "config";
  std::filesystem::create_directories(config);
  std::ofstream(config / "user-dirs.dirs") << "XDG_VIDEOS_DIR=\"" << videos.string() << "\"\n";
  // Points the user's video folder into the test's own directory, so the fallback path is
  // predictable and the real video folder stays untouched.
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const std::wstring inFolder = winbase::ToWide((dir_.path() / "show.mp4").string());
  BroadcastDialog& d = Open();
  d.NewEvent().saveLocalCopy = true;
  d.NewEvent().localCopyPath = inFolder;
  Broadcast();
  EXPECT_TRUE(Called(L"put DestinationURL2 " + inFolder));
  // The trailing 1 is the second output: the copy gets its own resize settings besides those of
  // the stream.
  EXPECT_TRUE(Called(L"method SetVideoResizeWidth 0 1"));

  // The first name has no folder and the second names one that doesn't exist; both lead to the
  // fallback.
  for (const std::wstring& fallsBack : {std::wstring(L"show.mp4"), std::wstring(L"/no/such/folder/show.mp4")}) {
    d.NewEvent().localCopyPath = fallsBack;
    Broadcast();
    // The start writes the path it chose back into localCopyPath, which is why the loop sets the
    // field anew each round and why the engine's call is compared with the value read here.
    const std::wstring path = d.NewEvent().localCopyPath;
    EXPECT_TRUE(path.starts_with(winbase::ToWide(videos.string()) + L"/tavoran-live-")) << winbase::ToNarrow(path);
    EXPECT_TRUE(path.ends_with(L".mp4"));
    EXPECT_TRUE(Called(L"put DestinationURL2 " + path));
    EXPECT_TRUE(std::filesystem::is_directory(videos));
  }

  // localCopyPath still holds the last path, so this shows that the flag alone decides: with it
  // off, DestinationURL2 isn't put at all.
  d.NewEvent().saveLocalCopy = false;
  Broadcast();
  EXPECT_TRUE(CallsFrom(L"put DestinationURL2").empty());
  // The environment belongs to the whole process, so the setting would otherwise reach the tests
  // that run later.
  unsetenv("XDG_CONFIG_HOME");
}

// A device entry is its index; a file, a stream or the card names a source mode.
TEST_F(BroadcastTest, TheVideoSelectionNamesItsSource) {
  struct Case {
    std::wstring entry;
    std::vector<std::wstring> expected;
  };
  // The leading number alone doesn't decide the source: "2-USB Camera" gives 0 with no file name,
  // while "2-Other" gives 2 and is also passed on as the file name. The card is the one case here
  // that sets the audio source as well, to the same 110.
  const std::vector<Case> cases = {
      {L"2-USB Camera", {L"put VideoSource 0"}},  // the engine's first device
      {L"2-Other", {L"put VideoSource 2", L"put FileSourceFilename 2-Other"}},
      {L"D:\\media\\clip.MP4", {L"put VideoSource 101", L"put FileSourceFilename D:\\media\\clip.MP4"}},
      {L"udp://239.0.0.1:1234/stream.ts",
       {L"put VideoSource 105", L"put FileSourceFilename udp://239.0.0.1:1234/stream.ts"}},
      {L"Elgato Game Capture HD 720",
       {L"put VideoSource 110", L"put FileSourceFilename Elgato Game Capture HD 720", L"put AudioSource 110"}},
  };
  BroadcastDialog& d = Open();
  SendDlgItemMessageW(window, id::kVideoDevice, CB_RESETCONTENT, 0, 0);
  Select(window, id::kAudioDevice, kCardAudioName);
  for (const Case& c : cases) {
    // Each round starts with the card's audio selected and mixing checked, so both reactions can
    // be seen: a source other than the card moves the audio to "Microphone" and keeps mixing on,
    // while the card keeps its audio and turns mixing off.
    Select(window, id::kVideoDevice, c.entry);
    CheckDlgButton(window, id::kVideoMixing, BST_CHECKED);
    fakeengine::Reset();
    fakeengine::ScriptResult(dispid::kNumberOfVideoSources, DISPATCH_PROPERTYGET, CComVariant(1L));
    d.ApplyVideoSource();
    std::vector<std::wstring> calls = EngineCalls();
    // Querying the number of sources comes first whatever the entry, so it is dropped here rather
    // than repeated in each case.
    calls.erase(calls.begin());  // get NumberOfVideoSources
    EXPECT_EQ(calls, c.expected) << winbase::ToNarrow(c.entry);
    const bool card = c.entry.starts_with(L"Elgato");
    EXPECT_EQ(d.ListText(id::kAudioDevice), card ? kCardAudioName : L"Microphone") << winbase::ToNarrow(c.entry);
    EXPECT_EQ(IsDlgButtonChecked(window, id::kVideoMixing) == BST_CHECKED, !card);
    // A source other than the card has just changed the audio selection, so it is put back for the
    // next round.
    Select(window, id::kAudioDevice, kCardAudioName);
  }
}

TEST(DestinationHistoryTest, KeepsNewDestinationsWithoutQueryUpToThirtyTwo) {
  // The history lives in the registry and outlasts a test, so it is deleted before counting and
  // again at the end.
  RegDeleteTreeW(HKEY_CURRENT_USER, kHistoryUrlKey);
  const auto count = [] { return getRegistryKey(kHistoryUrlKey, L"HistoryCount", 0); };
  AddToDestinationHistory(L"rtmp://a.test/live?secret=1");
  AddToDestinationHistory(L"rtmp://a.test/live?secret=2");  // the same without its query
  AddToDestinationHistory(L"/tmp/h264.mp4");                // an example destination
  EXPECT_EQ(count(), 1);
  // Adds 31 different destinations to the one already stored, which fills the history to exactly
  // 32.
  for (int i = 1; i < 32; ++i) AddToDestinationHistory(L"rtmp://a.test/" + std::to_wstring(i));
  EXPECT_EQ(count(), 32);
  // A full history takes no further entry and drops none: the count stays at 32 and Value_0 is
  // still the first destination.
  AddToDestinationHistory(L"rtmp://a.test/33rd");
  EXPECT_EQ(count(), 32);
  wchar_t first[260] = {};
  getRegistryKey(kHistoryUrlKey, L"Value_0", first, sizeof first, nullptr);
  EXPECT_EQ(std::wstring(first), L"rtmp://a.test/live");
  RegDeleteTreeW(HKEY_CURRENT_USER, kHistoryUrlKey);
}

// K and M are decimal steps of 1000. BitrateFromText gives bits per second, while CheckedBitrate
// gives thousands of them: "2 M" is 2000000 in the first and 2000 in the second.
TEST(BroadcastTextsTest, BitratesAndTheBandwidthProposal) {
  EXPECT_EQ(BitrateFromText(L"2 M"), 2000000);
  EXPECT_EQ(BitrateFromText(L"1500 K"), 1500000);
  EXPECT_EQ(BitrateFromText(L"768 k"), 768000);
  EXPECT_EQ(BitrateFromText(L""), 0);
  EXPECT_EQ(CheckedBitrate(L"512 K"), 512);
  EXPECT_EQ(CheckedBitrate(L"2 M"), 2000);
  EXPECT_EQ(ProposedBitrate(2200, 512), 1519000);
  // A result of 0 means that there is nothing to propose; the dialog then keeps its bitrate, as
  // the 400 round of the bandwidth test below shows.
  EXPECT_EQ(ProposedBitrate(400, 512), 0);
  // Whole millions are shown and the rest is cut off, so 1519000 reads "1 M", not "2 M" or "1.5
  // M". Below a thousand the number stands without a unit.
  EXPECT_EQ(BitrateText(1519000), L"1 M");
  EXPECT_EQ(BitrateText(768000), L"768 K");
  EXPECT_EQ(BitrateText(900), L"900");
}

// The check's result arrives from the worker; 2200 against 512 selects and applies "1 M".
TEST_F(BroadcastTest, TheBandwidthCheckProposesABitrateOrSaysItCouldNot) {
  BroadcastDialog& d = Open();
  // Zero lets the check finish at once. The closing test below leaves this field alone, because it
  // needs the check still running when the dialog goes.
  d.m_dwBandwidthCheckTime = 0;
  // For 2200 the proposal is 1519000, shown as "1 M", and what reaches the engine is the value of
  // that list entry, 1000000. The null pointer marks the round where nothing is applied.
  for (const auto& [recommended, applied] :
       std::vector<std::pair<LONG, const wchar_t*>>{{2200, L"1000000"}, {400, nullptr}}) {
    // The first round leaves "1 M" selected, so the starting bitrate is set again for the second.
    Select(window, id::kVideoBitrate, L"512 K");
    ui::HeadlessFrontEnd::Instance().ClearScript();
    fakeengine::Reset();
    fakeengine::ScriptResult(dispid::kStopBandwidthChecker, DISPATCH_METHOD, CComVariant(recommended));
    SendMessageW(window, WM_COMMAND, id::kBandwidthCheck, 0);
    // The worker's result is handled in this thread's message loop, so the wait has to pump
    // messages or the status would never change. The text searched for is part of both outcomes,
    // success and failure.
    ASSERT_TRUE(orvatest::WaitUntil([&] {
      ui::PumpWaitingMessages();
      return ControlText(window, id::kStatus).find(L"Resulting Bandwidth") != std::wstring::npos;
    }));
    const std::wstring result = L"Resulting Bandwidth =  " + std::to_wstring(recommended);
    if (applied) {
      EXPECT_EQ(ControlText(window, id::kStatus), result);
      EXPECT_EQ(d.ListText(id::kVideoBitrate), L"1 M");
      EXPECT_TRUE(Called(std::wstring(L"put VideoBitrate ") + applied));
    } else {
      EXPECT_EQ(ControlText(window, id::kStatus), L"Could not estimate bandwidth - " + result);
      EXPECT_EQ(d.ListText(id::kVideoBitrate), L"512 K");
      EXPECT_TRUE(CallsFrom(L"put VideoBitrate").empty());
    }
    EXPECT_TRUE(Called(L"method StartBandwidthChecker"));
  }
}

// Closing while the test broadcast runs ends the worker without it asking the engine.
TEST_F(BroadcastTest, ClosingDuringTheBandwidthCheckEndsTheWorker) {
  Open();
  SendMessageW(window, WM_COMMAND, id::kBandwidthCheck, 0);
  dialog.reset();
  // Read after the dialog is gone, so a worker that still asked for its result while being shut
  // down would show up here.
  EXPECT_FALSE(Called(L"method StopBandwidthChecker"));
}

}  // namespace
}  // namespace desktoptest
