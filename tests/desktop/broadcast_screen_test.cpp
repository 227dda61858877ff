// The broadcast road on a real screen with real peers: the program signs in
// to the loopback event service (https, the tests' CA), creates an event with
// a local copy, goes on air to nginx (its on_publish hook records the
// request) with the streaming engine and the synthetic devices, lives through
// a server restart, stops with F6 and archives the event on Exit. Typed and
// clicked by xdotool, read from screenshots, the peers' logs and ffprobe.
#include <algorithm>
#include <filesystem>

#include "broadcast_screen_fixture.h"
#include "support/wait_until.h"
#include "winbase/folders.h"

namespace desktoptest {
namespace {

using Strings = std::vector<std::string>;

constexpr const char* kEventTitle = "Evening Show";

// The streams' codec names in a file, as ffprobe reads them ("h264,aac").
std::string Codecs(const std::filesystem::path& file) {
  std::string codecs = orvatest::RunCommandOutput("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" +
                                                  file.string() + "' 2>/dev/null");
  std::replace(codecs.begin(), codecs.end(), '\n', ',');
  while (!codecs.empty() && codecs.back() == ',') codecs.pop_back();
  return codecs;
}

double Duration(const std::filesystem::path& file) {
  const std::string text = orvatest::RunCommandOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                                      file.string() + "' 2>/dev/null");
  return text.empty() ? 0 : std::atof(text.c_str());
}

// The files under `folder` whose bytes hold `secret`.
Strings FilesHolding(const std::filesystem::path& folder, const std::string& secret) {
  Strings found;
  std::error_code ignored;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_regular_file(ignored) && orvatest::ReadFileText(it->path()).find(secret) != std::string::npos) {
      found.push_back(it->path().string());
    }
  }
  return found;
}

TEST_F(BroadcastScreenTest, SignInNewEventOnAirThroughARestartStopAndArchive) {
  RegisterRealEngine();
  Start();
  const RECT onAir = OnAirLabel();
  const RECT slot = EngineSlot();
  const RECT meters[2] = {Pixels(331, 20, 6, 240), Pixels(339, 20, 6, 240)};
  SignIn();
  const auto previewing = [&](const orvatest::RgbImage& shot) {
    return ShowsThePattern(shot, slot) && TopOfBar(shot, meters[0]) != -1 && TopOfBar(shot, meters[1]) != -1;
  };
  auto shot = ShotWhen(previewing);
  ASSERT_TRUE(shot);
  EXPECT_TRUE(ShowsThePattern(*shot, slot)) << "the preview's pattern";
  EXPECT_TRUE(TopOfBar(*shot, meters[0]) != -1 && TopOfBar(*shot, meters[1]) != -1) << "the meters in the preview";

  // "No Audio" (the next entry of the audio list): the preview goes on without sound and both meters
  // fall dark; the tone again (the entry before) lights them.
  const RECT audioList = Pixels(415, 118, 157, 12);
  const auto metersDark = [&](const orvatest::RgbImage& image) {
    return TopOfBar(image, meters[0]) == -1 && TopOfBar(image, meters[1]) == -1;
  };
  ClickAt(audioList);
  display_.Xdotool("key --delay 100 Down Return");
  shot = ShotWhen(metersDark);
  EXPECT_TRUE(shot && metersDark(*shot)) << "the meters while No Audio is selected";
  ClickAt(audioList);
  display_.Xdotool("key --delay 100 Up Return");
  shot = ShotWhen(previewing);
  ASSERT_TRUE(shot && previewing(*shot)) << "the meters with the tone again";

  // Save (profiles): the chooser's name field takes a whole path, Return saves the engine's profile there.
  const std::filesystem::path profile = dir_.path() / "saved-profile.xml";
  const std::string windowsBefore = VisibleWindows();
  ClickAt(Pixels(84, 348, 40, 14));
  const std::string chooser = WaitForNewWindow(windowsBefore);
  ASSERT_FALSE(chooser.empty()) << "no file chooser";
  display_.Xdotool("windowfocus --sync " + chooser);
  display_.Xdotool("key --delay 50 ctrl+a");
  display_.Xdotool("type --delay 30 '" + profile.string() + "'");
  // A Return may first close the name's completion popup: pressed on the chooser until it saved.
  ASSERT_TRUE(orvatest::WaitUntil([&] {
    if (!std::filesystem::exists(profile)) PressKeyIn(chooser, "Return");
    return std::filesystem::exists(profile);
  })) << "no saved profile";
  EXPECT_NE(orvatest::ReadFileText(profile).find("rtmp://127.0.0.1"), std::string::npos)
      << "the profile holds the destination";

  // Broadcast: no event yet, so the Create Event dialog.
  CreateEvent(kEventTitle, true);
  ASSERT_TRUE(orvatest::WaitUntil([&] { return Methods().size() >= 5; }));
  EXPECT_EQ(Methods(), (Strings{"account.info", "live.info", "event.types", "live.add", "live.info"}));
  const Json::Value add = service_.Requests()[3]["params"];
  EXPECT_EQ(add["event_name"].asString(), kEventTitle);
  EXPECT_EQ(add["recorded_locally"].asString(), "Y");

  // Broadcast again: on air.
  ClickAt(BroadcastButton());
  shot = ShotWhen([&](const orvatest::RgbImage& image) { return HasRedText(image, onAir) && previewing(image); });
  ASSERT_TRUE(shot);
  EXPECT_TRUE(HasRedText(*shot, onAir)) << "LIVE, ON AIR";
  EXPECT_TRUE(ShowsThePattern(*shot, slot));
  EXPECT_TRUE(TopOfBar(*shot, meters[0]) != -1 && TopOfBar(*shot, meters[1]) != -1) << "the meters on air";
  ASSERT_TRUE(orvatest::WaitUntil([&] { return !Publishes().empty(); })) << "nginx asked its hook nothing";
  const std::string publish = Publishes()[0];
  EXPECT_NE(publish.find(std::string("form name=") + kStream), std::string::npos) << publish;
  const size_t tcurl = publish.find("form tcurl=");
  ASSERT_NE(tcurl, std::string::npos) << publish;
  EXPECT_NE(publish.find(eventservicetest::kPublishParameters, tcurl), std::string::npos) << publish;

  // The server goes and comes back: the notice shows while the engine reconnects, then goes.
  nginx_.Kill();
  EXPECT_FALSE(WaitForWindow("Connection Interrupted").empty()) << "no connection notice";
  ASSERT_TRUE(nginx_.Start()) << nginx_.ErrorLog();
  EXPECT_TRUE(WaitUntilGone("Connection Interrupted"));
  EXPECT_TRUE(orvatest::WaitUntil([&] { return OnAir(); })) << "on air again";

  // F6 stops the broadcast; the preview runs on.
  display_.Xdotool("windowfocus --sync " + window_);
  display_.Xdotool("key --window " + window_ + " F6");
  shot = ShotWhen([&](const orvatest::RgbImage& image) { return !HasRedText(image, onAir) && previewing(image); });
  ASSERT_TRUE(shot);
  EXPECT_FALSE(HasRedText(*shot, onAir)) << "OFF AIR";
  EXPECT_TRUE(ShowsThePattern(*shot, slot)) << "the preview after the stop";

  // Exit asks to archive the event; Yes archives it and the program ends.
  ClickAt(Pixels(232, 294, 50, 14));
  ASSERT_TRUE(AnswerWithKey("Archive Event", "Return")) << "no archive question, or Yes did not end it";
  EXPECT_EQ(ExitStatus(), 0);
  const std::vector<Json::Value> requests = service_.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back()["params"]["method"].asString(), "live.modify");
  EXPECT_EQ(requests.back()["params"]["status"].asString(), "A");

  // nginx's recording (of the run after the restart; the killed run's file is cut) and the local
  // copy hold video and audio for the time on air.
  nginx_.Stop();
  const std::filesystem::path recording = nginx_.Recording(kStream);
  EXPECT_EQ(Codecs(recording), "h264,aac") << recording;
  EXPECT_GT(Duration(recording), 0) << recording;
  std::filesystem::path localCopy;
  for (const auto& entry : std::filesystem::directory_iterator(winbase::SpecialFolderPath(CSIDL_MYVIDEO))) {
    if (entry.path().extension() == ".mp4") localCopy = entry.path();
  }
  ASSERT_FALSE(localCopy.empty()) << "no local copy";
  EXPECT_EQ(Codecs(localCopy), "h264,aac");
  EXPECT_GT(Duration(localCopy), 0);

  // Neither the password nor the publish parameters are in any log, setting, saved profile or file the
  // program wrote.
  for (const char* secret : {eventservicetest::kPassword, eventservicetest::kPublishParameters}) {
    for (const char* folder : {"ORVA_REGISTRY_DIR", "HOME"}) {
      EXPECT_EQ(FilesHolding(std::getenv(folder), secret), Strings{}) << secret << " in " << folder;
    }
    EXPECT_EQ(FilesHolding(dir_.path(), secret), Strings{}) << secret << " in the logs";
  }
}

}  // namespace
}  // namespace desktoptest
