// The main dialog against the fake engine: the engine calls of its start, the
// command line applied, the options panel, the keys, closing and its end.

#include <algorithm>
#include <fstream>

#include "app/app_main_window.h"
#include "app/app_settings.h"
#include "app/auto_proxy.h"
#include "app/tavoran_app.h"
#include "com/cocreate.h"
#include "com/inprocserver.h"
#include "common/registry_settings.h"
#include "desktop_fixture.h"
#include "dialog/main_template.h"
#include "engine/control/rtmp_activex.h"
#include "support/wait_until.h"
#include "ui/headless.h"
#include "ui/input.h"
#include "winbase/guid.h"
#include "winbase/text.h"

namespace desktoptest {
namespace {

using namespace tavoran;

// Reads the control's own WS_VISIBLE bit instead of calling IsWindowVisible, which also depends on
// the parent windows. A control that does not exist counts as hidden, so a check for "hidden"
// cannot tell the two apart.
bool Visible(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control && (GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE);
}

using MainDialogTest = DesktopTest;

// Everything the start asks of the engine, in order (the level thread's polls aside).
TEST_F(MainDialogTest, TheStartGivesTheEngineItsDefaultsInOrder) {
  OpenDialog();
  // The list is compared as a whole: an added, missing or moved call fails the test, and the
  // repeated calls below are part of what is expected. Whoever changes the start has to update
  // this list in the same order.
  const std::vector<std::wstring> expected = {
      L"method InitEncoder",
      L"method SetConfig LockGraph 1",
      L"put DestinationURL rtmp://ingest.example.com/live?username=username&password=password/mp4:username",
      L"put AudioBitrate 32000",
      L"put VideoBitrate 1600000",
      L"put EnablePreview 1",
      L"put ShowPropertyPage 0",
      L"method SetConfig ReconnectPeriod 1000",
      L"method SetConfig ReconnectAttempts 30",
      L"method SetConfig UseInternalReconnect 2",
      L"method SetConfig UseUnlimitedReconnect 1",
      L"method SetConfig RTMPAllowFallbackPorts 1",
      L"get NumberOfVideoSources",  // the device lists: none, then the "no device" flag
      L"get NumberOfVideoSources",
      L"get NumberOfAudioSources",
      L"get NumberOfAudioSources",
      L"method SetConfig DeinterlacingMode 1",
      L"method SetConfig SkipConfigVideoDevice 0",
      // The lists' first choices: the capture size (none listed yet), the bitrates, mixing off.
      L"method StopPreview",
      L"put VideoWidth 1280",
      L"put VideoHeight 720",
      L"method GetNumberOfColorSpaces 0 0 0",
      L"method GetColorSpace 0 0",
      L"method GetNumberOfFramerates 0 0  0",
      L"method StartPreview",
      L"put VideoBitrate 512000",
      L"put AudioBitrate 160000",
      L"put VideoMixer 0",
      L"method StopPreview",
      L"get NumberOfVideoSources",
      L"put VideoSource 0",
      L"put VideoSource2 -1",
      L"put AudioSource 0",
      L"method StartPreview",
      // The video choice ("No Video"): the fixed sizes with 640x480, the fixed rates with 30.
      L"method StopPreview",
      L"get NumberOfVideoSources",
      L"put VideoSource 0",
      L"method GetNumberOfResolutions 0",
      L"method GetNumberOfColorSpaces 640 480 0",
      L"method GetColorSpace 0 0",
      L"method GetNumberOfFramerates 640 480  0",
      L"put VideoWidth 640",
      L"put VideoHeight 480",
      L"method GetNumberOfColorSpaces 640 480 0",
      L"method GetColorSpace 0 0",
      L"method GetNumberOfFramerates 640 480  0",
      L"method SetColorSpace 0 0",
      L"put VideoFrameRate 30",
      L"get NumberOfVideoSources",
      L"put VideoSource 0",
      L"put VideoSource2 -1",
      L"put AudioSource 0",
      L"method StartPreview",
      L"put VideoWidth 640",
      L"put VideoHeight 480",
      L"method GetNumberOfColorSpaces 640 480 0",
      L"method GetColorSpace 0 0",
      L"method GetNumberOfFramerates 640 480  0",
      L"method SetConfig OverlayTextColor 0x00FF0000",
      L"method SetConfig OverlayBackgroundColor 0x0",
      L"method SetConfig OverlaySkipColor 0x0",
      L"method SetConfig OverlayAlpha 0.8",
      L"method SetConfig UseOverlayFilterAlways 1",
      L"method SetConfig AddExtraFilter mp4Audio;{AEED2B3D-6DA1-4C84-A85D-83547FA90486}",
      L"method SetConfig AddExtraFilter mp4Video;{264DA7DD-CE74-472D-A2FD-796A1F0A379C}",
      L"method SetConfig AudioPreview 1",
      L"method SetConfig LockGraph 0",
      L"method SetConfig UseSourceBridge 1",
      L"method SetConfig StartStreamingWithAllSinks 1",
      L"get NumberOfVideoSources",  // the first preview that builds a graph: the chosen sources, then the start
      L"put VideoSource 0",
      L"put VideoSource2 -1",
      L"put AudioSource 0",
      L"method StartPreview",
      L"get AudioVolume",
      L"put AudioVolume 100",
  };
  // The last two entries belong together: the unscripted volume reads as 0, and so the start
  // raises it to 100. The next test covers the other branch.
  EXPECT_EQ(EngineCalls(), expected);
}

TEST_F(MainDialogTest, AVolumeAboveZeroIsLeftAlone) {
  // Scripted before the dialog opens, because the volume is read during the start. With 40 the get
  // is the last call, so no "put AudioVolume 100" came after it.
  fakeengine::ScriptResult(dispid::kAudioVolume, DISPATCH_PROPERTYGET, CComVariant(LONG{40}));
  OpenDialog();
  EXPECT_EQ(EngineCalls().back(), L"get AudioVolume");
}

TEST_F(MainDialogTest, AFailingEngineCallIsReportedWithItsText) {
  // InitEncoder is the first engine call of the start, and its failure must lead to exactly one
  // message box that contains the engine's own description. The box count is asserted first
  // because boxes[0] is read next.
  fakeengine::ScriptFailure(dispid::kInitEncoder, DISPATCH_METHOD, E_FAIL, L"Engine could not start");
  OpenDialog();
  const std::vector<std::wstring> boxes = MessageBoxTexts();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find(L"Engine could not start"), std::wstring::npos);
}

TEST_F(MainDialogTest, AMissingEngineIsNamedInTheReport) {
  // Removing the class registration makes creating the control fail. This is an ASSERT because
  // with the class still registered the rest would prove nothing about a missing engine.
  ASSERT_EQ(com::UnregisterInprocServer(engine::CLSID_RTMPActiveX), S_OK);
  OpenDialog();
  const std::vector<std::wstring> boxes = MessageBoxTexts();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find(L"streaming engine control could not be created"), std::wstring::npos) << boxes[0];
}

// One command line and the engine calls it should cause. Only SetLog and SetXmlProfile are
// compared, so expectedCalls leaves out the rest of the start. Cases that do not name a log level
// get -1, which leaves the setting unwritten.
struct CommandLineCase {
  const char* name;
  std::vector<std::wstring> arguments;  // "PROFILE" and "LOG" stand for files of the test
  std::vector<std::wstring> expectedCalls;
  int logLevel = -1;  // the "LogLevel" setting; -1: no application key at all
};

// The switches' effect on the engine: SetLog with the log level, then the profile's whole text.
TEST_F(MainDialogTest, TheCommandLineReachesTheEngine) {
  const std::wstring profile = (dir_.path() / "p.xml").wstring();
  // The line breaks matter: setProfile below expects the text in the call exactly as it is written
  // here.
  std::ofstream(dir_.path() / "p.xml", std::ios::binary) << "<Profile>\n<Video/>\n</Profile>";
  const std::wstring log = (dir_.path() / "engine.log").wstring();
  const std::wstring missing = (dir_.path() / "missing.xml").wstring();
  const std::wstring setLog = L"method SetLog " + log + L" 7";
  const std::wstring setProfile = L"method SetXmlProfile 0 <Profile>\n<Video/>\n</Profile>";
  // The first case gives /P before /L and still expects SetLog first, so the order of the calls
  // does not follow the order of the switches. A trailing /l has no value and causes no call.
  // Upper and lower case switches are both used.
  const CommandLineCase cases[] = {
      {"both, log first", {L"/P", profile, L"/L", log}, {setLog, setProfile}},
      {"profile only", {L"/p", profile}, {setProfile}},
      {"log level from the key", {L"/l", log}, {L"method SetLog " + log + L" 3"}, 3},
      {"/l as the last argument", {L"/p", profile, L"/l"}, {setProfile}},
      {"a missing profile is skipped", {L"/p", missing, L"/l", log}, {setLog}},
      {"/a only", {L"/A", L"secret-value"}, {}},
  };
  for (const CommandLineCase& c : cases) {
    // Removes the settings the previous case left. The third case stores level 3; without this,
    // the fifth would log with 3 instead of the default 7 that setLog expects.
    RegDeleteTreeW(HKEY_CURRENT_USER, kAppRegistryKey);
    if (c.logLevel >= 0) setRegistryDword(kAppRegistryKey, kLogLevel.name, static_cast<DWORD>(c.logLevel));
    // Clears the recorded calls before the next dialog opens, so its start is not mixed with the
    // calls of the case before.
    fakeengine::Reset();
    OpenDialog(c.arguments);
    std::vector<std::wstring> seen;
    // Picks the two kinds of call out of the full start and keeps their order, so the comparison
    // also checks which came first.
    for (const std::wstring& call : EngineCalls()) {
      if (call.starts_with(L"method SetLog") || call.starts_with(L"method SetXmlProfile")) seen.push_back(call);
    }
    EXPECT_EQ(seen, c.expectedCalls) << c.name;
    EXPECT_TRUE(MessageBoxTexts().empty()) << c.name;
  }
  // These checks come after the loop and cover the log of the cases together. The paths of the
  // profile and the engine log are written there, but the value given after /A must not appear
  // anywhere in it.
  EXPECT_NE(Log().find("xmlFile: " + winbase::ToNarrow(profile)), std::string::npos);
  EXPECT_NE(Log().find("logFile: " + winbase::ToNarrow(log)), std::string::npos);
  EXPECT_EQ(Log().find("secret-value"), std::string::npos);
}

// The start goes on past a profile the engine refuses: the graph is unlocked and nothing is shown.
TEST_F(MainDialogTest, ARejectedProfileDoesNotStopTheStart) {
  std::ofstream(dir_.path() / "bad.xml") << "not a profile";
  fakeengine::ScriptFailure(dispid::kSetXmlProfile, DISPATCH_METHOD, E_FAIL, L"Error: invalid XMLProfile");
  OpenDialog({L"/p", (dir_.path() / "bad.xml").wstring()});
  EXPECT_TRUE(MessageBoxTexts().empty());
  // This is the last call of an undisturbed start as well, so seeing it at the end shows that the
  // start ran through after the refusal. The reason is found only in the log.
  EXPECT_EQ(EngineCalls().back(), L"put AudioVolume 100");
  EXPECT_NE(Log().find("xmlFile: the engine did not take the profile"), std::string::npos);
}

TEST_F(MainDialogTest, WithoutTheApplicationKeyTheDefaultsHold) {
  // Nothing is written before these reads, so they show the built-in defaults: file streaming 1
  // and log level 7. The dialog opened afterwards has to arrive at the same file streaming value.
  EXPECT_EQ(ReadAppSetting(kAllowFileStreaming), 1);
  EXPECT_EQ(ReadAppSetting(kLogLevel), 7);
  EXPECT_TRUE(OpenDialog().m_bAllowFileStreaming);
}

// The panel is 48 controls; without file streaming the clip buttons (after the list) never show; the
// overlay's own controls show only while "Enable Overlay" is checked.
constexpr int kOverlayControls[] = {1530, 20311, 2013, 2029, 2024, 2023, 1556, 1557, 1558, 1559};
TEST_F(MainDialogTest, TheOptionsBoxShowsAndHidesThePanel) {
  for (const int allowFileStreaming : {1, 0}) {
    // The setting is stored before the dialog opens, since the dialog takes it over while
    // starting.
    setRegistryDword(kAppRegistryKey, kAllowFileStreaming.name, static_cast<DWORD>(allowFileStreaming));
    RecordingDialog& dialog = OpenDialog();
    HWND options = GetDlgItem(dialog.m_hWnd, id::kOptions);
    // The ids are ordered with the clip controls last, so a panel without clips is simply a
    // shorter prefix of the list. Moving an id in kOptionsPanelIds can therefore change whether it
    // shows.
    const size_t panel = allowFileStreaming ? kOptionsPanelIds.size() : kOptionsPanelWithoutClips;
    // Checked a second time after being cleared, so the test also catches a control that is hidden
    // correctly but does not come back.
    for (const bool checked : {true, false, true}) {
      // A click toggles the box, so it is sent only when the box is not yet in the wanted state.
      // That way the test does not depend on how the box starts out.
      if (checked != (IsDlgButtonChecked(dialog.m_hWnd, id::kOptions) == BST_CHECKED)) ui::input::Click(options);
      ui::PumpWaitingMessages();
      for (size_t i = 0; i < kOptionsPanelIds.size(); ++i) {
        const int control = kOptionsPanelIds[i];
        const bool overlayControl =
            std::find(std::begin(kOverlayControls), std::end(kOverlayControls), control) != std::end(kOverlayControls);
        // The second video list, its label and the overlay's own controls are expected to stay
        // hidden in each round, even while the panel is shown. The comparison runs both ways, so a
        // control that shows wrongly fails as much as one that is missing.
        const bool expected =
            checked && i < panel && control != id::kSecondVideo && control != id::kSecondVideoLabel && !overlayControl;
        EXPECT_EQ(Visible(dialog.m_hWnd, control), expected)
            << "control " << control << " file streaming " << allowFileStreaming << " checked " << checked;
      }
      if (!checked) {
        // 1552 is one of the layout buttons, checked here by its number and without relying on
        // kOptionsPanelIds to contain it.
        EXPECT_FALSE(Visible(dialog.m_hWnd, 1552));
      }
    }
  }
}

TEST_F(MainDialogTest, SignedOutTheStopButtonAndThePanelAreHidden) {
  RecordingDialog& dialog = OpenDialog();
  // The account's flag is set by hand and the view refreshed, so no real sign-in takes part. Both
  // states are tried on the same dialog: the controls have to be shown first, or finding them
  // hidden would mean little.
  dialog.Account().signedIn = true;
  dialog.ShowSignedInView();
  EXPECT_TRUE(Visible(dialog.m_hWnd, id::kStop));
  EXPECT_TRUE(Visible(dialog.m_hWnd, id::kVideoDevice));
  dialog.Account().signedIn = false;
  dialog.ShowSignedInView();
  EXPECT_FALSE(Visible(dialog.m_hWnd, id::kStop));
  for (const int control : kOptionsPanelIds) EXPECT_FALSE(Visible(dialog.m_hWnd, control)) << control;
}

TEST_F(MainDialogTest, EnterPressesNothingAndTheAcceleratorsReachTheirCommands) {
  RecordingDialog& dialog = OpenDialog();
  // In a dialog, Enter normally presses the default button whichever control has the focus. It is
  // sent to several kinds of control, and none of them may end the dialog or start the stop that
  // comes before an exit.
  for (const int focus : {id::kVideoDevice, id::kOverlayText, id::kScale, id::kClipList}) {
    ui::input::Key(GetDlgItem(dialog.m_hWnd, focus), VK_RETURN);
    ui::PumpWaitingMessages();
  }
  EXPECT_FALSE(ui::DialogEnded(dialog.m_hWnd));
  EXPECT_EQ(dialog.stopsBeforeExit, 0);
  // The accelerators must work from different controls, since a list could otherwise keep a letter
  // for its own search.
  for (const int focus : {id::kVideoDevice, id::kClipList}) {
    HWND target = GetDlgItem(dialog.m_hWnd, focus);
    ui::input::Key(target, 'R', false, false, true);
    ui::input::Key(target, VK_F5);
    ui::input::Key(target, 'S', false, false, true);
    ui::input::Key(target, 0x75);  // F6
    ui::PumpWaitingMessages();
  }
  // Each of the two controls adds two entries to each list, so both end with four. The ids differ
  // between the letter and the function key, which shows that both ways of giving a command work
  // and that none is handled twice.
  EXPECT_EQ(dialog.broadcasts, (std::vector<WORD>{32771, 32774, 32771, 32774}));
  EXPECT_EQ(dialog.stops, (std::vector<WORD>{32772, 32775, 32772, 32775}));
}

TEST_F(MainDialogTest, HelpSaysItCannotBeStarted) {
  RecordingDialog& dialog = OpenDialog();
  ui::input::Key(GetDlgItem(dialog.m_hWnd, id::kVideoDevice), VK_F1);
  ui::PumpWaitingMessages();
  EXPECT_EQ(MessageBoxTexts(), (std::vector<std::wstring>{L"TCW4: Failed to launch help."}));
}

TEST_F(MainDialogTest, TheEnginesEventsReachTheirHandlers) {
  RecordingDialog& dialog = OpenDialog();
  // The event is fired on this thread, so the handler has run when FireEvent returns and no pump
  // is needed. Both arguments must arrive unchanged and in order.
  ASSERT_EQ(fakeengine::FireEvent(2, {L"11", L"{\"connectionStatus\":\"connected\"}"}), S_OK);
  EXPECT_EQ(dialog.events, (std::vector<std::vector<std::wstring>>{{L"11", L"{\"connectionStatus\":\"connected\"}"}}));
}

TEST_F(MainDialogTest, ClosingWhileEncodingIsRefused) {
  RecordingDialog& dialog = OpenDialog();
  // The state is set directly, without starting a broadcast. The window's close and the Exit
  // button are two ways out, and each must be refused with a message of its own, hence two equal
  // texts.
  dialog.m_nEncodingState = 1;
  SendMessageW(dialog.m_hWnd, WM_CLOSE, 0, 0);
  ui::input::Click(GetDlgItem(dialog.m_hWnd, id::kExit));
  EXPECT_EQ(MessageBoxTexts(),
            (std::vector<std::wstring>(2, L"TCW4: The encoder is running. Please stop it before exiting.")));
  EXPECT_FALSE(ui::DialogEnded(dialog.m_hWnd));
  // With the state back at 0 the same button ends the dialog. One stop in total shows that the
  // refused attempts did not already run the stop.
  dialog.m_nEncodingState = 0;
  ui::input::Click(GetDlgItem(dialog.m_hWnd, id::kExit));
  EXPECT_TRUE(ui::DialogEnded(dialog.m_hWnd));
  EXPECT_EQ(dialog.stopsBeforeExit, 1);
  EXPECT_NE(Log().find("CMfcTestDlg::OnCancel: OnStop"), std::string::npos);
}

TEST_F(MainDialogTest, AHeldAutomationProxyKeepsTheProgramAlive) {
  RecordingDialog& dialog = OpenDialog();
  ASSERT_EQ(RegisterAutomationServer(L"/usr/bin/Tavoran"), S_OK);
  // The main window is set before the proxy is created, because a new proxy attaches itself to
  // that dialog; m_pAutoProxy shows the link right after the creation.
  SetMainWindow(&dialog);
  CComPtr<IDispatch> proxy;
  ASSERT_EQ(CoCreateInstance(CLSID_MfcTestApplication, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&proxy)),
            S_OK);
  EXPECT_NE(dialog.m_pAutoProxy, nullptr);
  ui::input::Click(GetDlgItem(dialog.m_hWnd, id::kExit));
  SendMessageW(dialog.m_hWnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(MessageBoxTexts(), (std::vector<std::wstring>(2, L"TCW4: Exit: Automation Active, leaving window.")));
  // Not ended but no longer visible: while a proxy is held, both ways out only hide the window, so
  // that the automation client keeps a living program.
  EXPECT_FALSE(ui::DialogEnded(dialog.m_hWnd));
  EXPECT_FALSE(IsWindowVisible(dialog.m_hWnd));
  // This lets go of the test's reference. The proxy's end must clear the dialog's pointer to it,
  // or the dialog would be left with a dangling one.
  proxy.Release();
  EXPECT_EQ(dialog.m_pAutoProxy, nullptr);
  // The fixture destroys the dialog later, so the global pointer is cleared first.
  SetMainWindow(nullptr);
  UnregisterAutomationServer();
}

TEST_F(MainDialogTest, RegisterAndUnregisterEndTheProgram) {
  const std::wstring classKey = L"Software\\Classes\\CLSID\\" + winbase::GuidToString(CLSID_MfcTestApplication);
  bool uiStarted = false;
  // Sets the flag if it is ever called. It has to stay false, which shows that InitInstance
  // returned before starting the window for both switches.
  const auto startUi = [&] { return uiStarted = true; };
  CMfcTestApp app;
  EXPECT_EQ(app.InitInstance({L"/Register"}, L"/opt/Tavoran", startUi), 0);
  wchar_t path[260] = {};
  // The size is given in bytes, hence sizeof and not the count of 260 characters. LocalServer32
  // holds the program COM starts for this class, so it must be the path passed to InitInstance.
  EXPECT_EQ(getRegistryValue(HKEY_CURRENT_USER, (classKey + L"\\LocalServer32").c_str(), L"", path, sizeof path), 0);
  EXPECT_STREQ(path, L"/opt/Tavoran");
  // A dash and upper case are accepted as well as the slash form above. Afterwards both the class
  // key and the program name's key must be gone, which registryKeyExists reports as -1.
  EXPECT_EQ(app.InitInstance({L"-UNREGISTER"}, L"/opt/Tavoran", startUi), 0);
  EXPECT_EQ(registryKeyExists(classKey.c_str()), -1);
  EXPECT_EQ(registryKeyExists(L"Software\\Classes\\MfcTest.Application"), -1);
  EXPECT_FALSE(uiStarted);
}

TEST_F(MainDialogTest, TheEndLogsAndStopsTheLevelThread) {
  OpenDialog();
  // Waits until the level thread has really called the engine; a dialog destroyed earlier might
  // end without a running thread to stop.
  ASSERT_TRUE(orvatest::WaitUntil([] { return fakeengine::AudioLevelCalls() > 0; }));
  dialog_.reset();
  EXPECT_NE(Log().find("App Exit"), std::string::npos);
  EXPECT_NE(Log().find("~CMfcTestDlg: waiting for m_hUpdateAudioLevelControlThread"), std::string::npos);
  EXPECT_NE(Log().find("UpdateAudioLevelControl: leaving thread"), std::string::npos);
  // The absence of the timeout text shows that the thread left by itself and was not given up.
  EXPECT_EQ(Log().find("Thread Timeout"), std::string::npos);
}

// A level thread stuck in the engine is given up after its wait: the dialog still ends.
TEST_F(MainDialogTest, AHangingLevelCallIsAbandonedAfterTheWait) {
  OpenDialog();
  fakeengine::HangAudioLevel(true);
  // The count is taken after the hang is set, so a higher count means that a new call has gone in
  // and is now blocked. Only then does destroying the dialog meet a stuck thread.
  const int calls = fakeengine::AudioLevelCalls();
  ASSERT_TRUE(orvatest::WaitUntil([&] { return fakeengine::AudioLevelCalls() > calls; }));
  // Returns even though the level thread is still inside the engine. The exit line in the log
  // shows that the rest of the end ran after the timeout.
  dialog_.reset();
  EXPECT_NE(Log().find("*** Warning: AudioLevel Thread Timeout"), std::string::npos);
  EXPECT_NE(Log().find("App: Exit..."), std::string::npos);
  // The thread was abandoned, not killed, and stays blocked until this call lets it go.
  fakeengine::HangAudioLevel(false);
  // Released, the abandoned thread ends by itself (before the test's log goes).
  EXPECT_TRUE(orvatest::WaitUntil([] { return AudioLevelPoller::RunningThreads() == 0; }));
}

}  // namespace
}  // namespace desktoptest
