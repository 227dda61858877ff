// Signing in through the sign-in dialog against the loopback event service:
// the account's limits cut the bitrate lists, an account without video gets
// "No Video", a cancelled sign-in leaves the window signed out.
#include "broadcast_fixture.h"
#include "dialog/login_dialog.h"
#include "service_desktop_fixture.h"
#include "ui/input.h"
#include "winbase/text.h"

namespace desktoptest {
namespace {

using namespace tavoran;

// The main dialog with its own connect step; the event dialogs only counted.
class SignInDialog : public CMfcTestDlg {
 public:
  using CMfcTestDlg::ListText;
  int newEvents = 0;

 protected:
  void StartNewEvent() override { ++newEvents; }
};

class SignInTest : public DesktopServiceTest {
 protected:
  void TearDown() override {
    dialog.reset();
    DesktopServiceTest::TearDown();
  }

  // Opens the dialog; its first showing's sign-in is answered by `login`.
  SignInDialog& Open(const std::function<void(HWND)>& login) {
    ScriptDevices(L"Camera", L"Microphone");
    ui::HeadlessFrontEnd::Instance().SetModalScript(login);
    dialog = std::make_unique<SignInDialog>();
    EXPECT_TRUE(dialog->Create());
    ui::PumpWaitingMessages();
    window = dialog->m_hWnd;
    return *dialog;
  }

  // A sign-in as `castId` with the service's password; a second showing (a failed sign-in) is cancelled.
  static std::function<void(HWND)> LoginAs(std::wstring castId) {
    auto shown = std::make_shared<int>(0);
    return [castId, shown](HWND login) {
      if (++*shown > 1) {
        ui::input::Click(GetDlgItem(login, id::kLoginCancel));
        return;
      }
      SendDlgItemMessageW(login, id::kLoginCastId, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
      ui::input::ReplaceText(GetDlgItem(login, id::kLoginCastId), castId);
      ui::input::ReplaceText(GetDlgItem(login, id::kLoginPassword), winbase::ToWide(eventservicetest::kPassword));
      ui::input::Click(GetDlgItem(login, id::kLoginButton));
    };
  }

  // The account element the service answers with.
  Json::Value& Account() { return service_.State()["accounts"][0]["account"]; }

  void Levels(int video, int audio) {
    Account()["max_video_level"] = std::to_string(video);
    Account()["max_audio_level"] = std::to_string(audio);
    service_.WriteState();
  }

  std::unique_ptr<SignInDialog> dialog;
  HWND window = nullptr;
};

TEST_F(SignInTest, TheAccountsLevelsCutTheBitrateLists) {
  struct Case {
    int video, audio;
    size_t videoEntries;
    const wchar_t* videoSelected;
    size_t audioEntries;
    const wchar_t* audioSelected;
  };
  const std::vector<Case> cases = {
      {0, 20, 1, L"128 K", 9, L"256 K"},
      {2, 1, 2, L"256 K", 1, L"24 K"},
      {3, 9, 3, L"384 K", 9, L"256 K"},
      {12, 5, 8, L"512 K", 5, L"96 K"},
  };
  for (const Case& c : cases) {
    Levels(c.video, c.audio);
    fakeengine::Reset();
    SignInDialog& d = Open(LoginAs(eventservicetest::kCastId));
    ASSERT_TRUE(d.Account().signedIn) << c.video << " " << testing::PrintToString(MessageBoxTexts());
    EXPECT_EQ(ListEntries(window, id::kVideoBitrate).size(), c.videoEntries) << c.video;
    EXPECT_EQ(d.ListText(id::kVideoBitrate), c.videoSelected) << c.video;
    EXPECT_EQ(ListEntries(window, id::kAudioBitrate).size(), c.audioEntries) << c.audio;
    EXPECT_EQ(d.ListText(id::kAudioBitrate), c.audioSelected) << c.audio;
    EXPECT_EQ(ControlText(window, id::kSignIn), std::wstring(L"Welcome, ") + eventservicetest::kCastId);
    EXPECT_EQ(ControlText(window, id::kStatus), L"Connect succeeded.");
    dialog.reset();
  }
}

TEST_F(SignInTest, ACancelledFirstSignInLeavesTheWindowSignedOut) {
  SignInDialog& d = Open([](HWND login) { ui::input::Click(GetDlgItem(login, id::kLoginCancel)); });
  EXPECT_FALSE(d.Account().signedIn);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, id::kStop)));
  EXPECT_NE(ControlText(window, id::kStatus), L"Connecting. Please wait...");
  EXPECT_TRUE(service_.Requests().empty());
  EXPECT_NE(Log().find("GetUserInfo:- User canceled login dialog"), std::string::npos);
}

// A refused sign-in shows its message and the dialog again, until Cancel.
TEST_F(SignInTest, AFailedSignInAsksAgain) {
  int shown = 0;
  Open([&](HWND login) {
    if (++shown == 1) {
      LoginAs(L"mallory")(login);
    } else {
      ui::input::Click(GetDlgItem(login, id::kLoginCancel));
    }
  });
  EXPECT_EQ(shown, 2);
  EXPECT_FALSE(dialog->Account().signedIn);
  EXPECT_EQ(MessageBoxTexts(),
            std::vector<std::wstring>{L"TCW4: Error obtaining streaming network access for this user. Contact Tavoran "
                                      L"Support for assistance."});  // an unknown account has no publish data
}

TEST_F(SignInTest, AnAccountWithoutVideoSelectsNoVideoAndRestartsThePreview) {
  Account()["video_enabled"] = "N";
  service_.WriteState();
  SignInDialog& d = Open(LoginAs(eventservicetest::kCastId));
  ASSERT_TRUE(d.Account().signedIn);
  EXPECT_FALSE(d.Account().videoEnabled);
  EXPECT_EQ(d.ListText(id::kVideoDevice), kNoVideo);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, id::kVideoDevice)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(window, id::kCaptureSize)));
  const std::vector<std::wstring> calls = EngineCalls();
  const auto stop = std::find(calls.rbegin(), calls.rend(), L"method StopPreview");
  ASSERT_NE(stop, calls.rend());
  EXPECT_NE(std::find(calls.rbegin(), stop, L"method StartPreview"), stop) << "the preview restarts after the stop";
}

// The log holds the destination up to its query; the password and the publish parameters nowhere.
TEST_F(SignInTest, TheDestinationReachesTheEngineAndTheLogHoldsNoSecret) {
  SignInDialog& d = Open(LoginAs(eventservicetest::kCastId));
  ASSERT_TRUE(d.Account().signedIn);
  ASSERT_NE(d.DestinationUrl().find(winbase::ToWide(eventservicetest::kPublishParameters)), std::wstring::npos);
  const std::vector<std::wstring> calls = EngineCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), L"put DestinationURL " + d.DestinationUrl()), calls.end());
  const std::string log = Log();
  EXPECT_NE(log.find("OnBnClickedButtonConnect: Setting URL rtmp://"), std::string::npos);
  EXPECT_EQ(log.find(eventservicetest::kPublishParameters), std::string::npos);
  EXPECT_EQ(log.find(eventservicetest::kPassword), std::string::npos);
  for (const Json::Value& request : service_.Requests()) {
    EXPECT_EQ(request["params"]["password"].asString(), eventservicetest::kPassword);
  }
}

}  // namespace
}  // namespace desktoptest
