// The engine end to end through castctl as a user runs it (no --module, no
// InitEncoder or module folder of its own, steps in any order): broadcasts
// of the synthetic devices to nginx and into files, read back with ffprobe
// and ffmpeg: the whole run in every recording, the H.264 level of the
// engine's defaults, audio and video lined up, a clean stop on SIGINT, and
// a server that goes away for a while or for good; and the writer's
// property pages shown during a broadcast when the settings ask.
//
// Threads: the castctl process is read by a helper thread in the tests that
// signal it or drive nginx meanwhile.
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <utility>

#include "capture/synthetic_devices.h"
#include "castctl_run.h"
#include "common/registry_settings.h"
#include "engine_fixture.h"
#include "recording_probe.h"
#include "support/loopback.h"
#include "support/nginx_rtmp.h"
#include "support/temp_dir.h"

namespace enginetest {
namespace {

constexpr double kFrame15 = 1.0 / 15;
// One AAC frame at 44100 Hz.
constexpr double kAudioFrame = 1024.0 / 44100;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Both streams from the start of the run to its end, together, but for
// `slack` seconds (the packets' span is a frame short of the stream's
// length; a loaded machine may make the sources drop some).
void ExpectWholeRun(const std::filesystem::path& file, double seconds, double slack) {
  SCOPED_TRACE(file.string());
  const Span video = PacketSpan(file, "v:0");
  const Span audio = PacketSpan(file, "a:0");
  EXPECT_GE(video.Length(), seconds - slack);
  EXPECT_NEAR(video.first, audio.first, 0.1);
  EXPECT_NEAR(video.last, audio.last, slack);
}

class CastctlBroadcastTest : public EngineTest {
 protected:
  // The run's length comes first and InitEncoder last: the order does not matter.
  static std::string Broadcast(int seconds, const std::string& steps) {
    return "--broadcast " + std::to_string(seconds) + " " + steps + " --call InitEncoder";
  }
  std::string Path(const char* name) const { return (dir_.path() / name).string(); }
  bool Grew(const std::filesystem::path& file, std::uintmax_t bytes) const {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return !error && size > bytes;
  }

  orvatest::TempDir dir_{"orva-castctl"};
};

TEST_F(CastctlBroadcastTest, BroadcastsToNginxAndIntoAnMp4File) {
  orvatest::NginxRtmpServer nginx;
  ASSERT_TRUE(nginx.Started()) << nginx.ErrorLog();
  const CastctlOutcome run = RunCastctl(
      Broadcast(10, "--put DestinationURL=" + nginx.Url() + "+stream --put DestinationURL2=" + Path("out.mp4") +
                        " --put VideoWidth=1280 --put VideoHeight=720 --put VideoFrameRate=30"
                        " --put VideoBitrate=2000 --put AudioBitrate=128"),
      10);
  nginx.Stop();
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(Contains(run.output, "event 10 {\"sinkId\"")) << run.output;
  // The stream name is the publishing key: its events show it masked.
  EXPECT_TRUE(Contains(run.output, "/live+stre****\"")) << run.output;
  EXPECT_FALSE(Contains(run.output, "+stream")) << run.output;
  // The host ended the run: the graph did not stop by itself, so there is no OnStop.
  EXPECT_FALSE(Contains(run.output, "stop ")) << run.output;
  // A drain's loss would be the encoders' delay, over a second at 720p; a
  // loaded machine may make the source drop a few frames.
  ExpectWholeRun(nginx.Recording("stream"), 10, 0.5);
  ExpectWholeRun(Path("out.mp4"), 10, 0.5);
}

// The stop ends the streams and waits for the writers: nothing the encoders
// held is lost (at 15 frames/s a 2 s run kept 0.07 s), and a TS file whose
// name has no number pattern is one file.
TEST_F(CastctlBroadcastTest, EveryRecordingHoldsTheWholeRun) {
  orvatest::NginxRtmpServer nginx;
  ASSERT_TRUE(nginx.Started()) << nginx.ErrorLog();
  const CastctlOutcome run = RunCastctl(
      Broadcast(2, "--put DestinationURL=" + nginx.Url() + "+whole --put DestinationURL2=" + Path("whole.mp4") +
                       " --call AddOutput=" + Path("whole.ts") + " --put VideoFrameRate=15"),
      2);
  nginx.Stop();
  ASSERT_EQ(run.status, 0) << run.output;
  for (const std::filesystem::path& file :
       {nginx.Recording("whole"), std::filesystem::path(Path("whole.mp4")), std::filesystem::path(Path("whole.ts"))}) {
    ExpectWholeRun(file, 2, 2 * kFrame15);
  }
}

// The engine's default level (3.0) never holds the pictures back: the coded
// level is the one the size and rate need.
TEST_F(CastctlBroadcastTest, TheLevelHoldsTheSizeAndRate) {
  const struct {
    const char* size;
    int minimumLevel;
  } cases[] = {{"--put VideoWidth=1280 --put VideoHeight=720", 31},
               {"--put VideoWidth=1920 --put VideoHeight=1080", 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string file = Path("level.mp4");
    const CastctlOutcome run =
        RunCastctl(Broadcast(1, "--put DestinationURL=" + file + " --put VideoFrameRate=30 " + c.size), 1);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_GE(H264Level(file), c.minimumLevel);
  }
}

// The synthetic devices' sync marks through the whole engine: each beep
// starts within 5 ms of its white frame in every output.
TEST_F(CastctlBroadcastTest, AudioAndVideoLineUpInEveryOutput) {
  setRegistryDword(capture::kTestDevicesKey, capture::kSyncMarksValue, 1);
  orvatest::NginxRtmpServer nginx;
  ASSERT_TRUE(nginx.Started()) << nginx.ErrorLog();
  const CastctlOutcome run = RunCastctl(
      Broadcast(4, "--put DestinationURL=" + nginx.Url() + "+marks --put DestinationURL2=" + Path("marks.mp4") +
                       " --call AddOutput=" + Path("marks.ts") +
                       " --put VideoWidth=640 --put VideoHeight=360 --put VideoFrameRate=30"),
      4);
  nginx.Stop();
  ASSERT_EQ(run.status, 0) << run.output;
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  // The sanitizers slow the devices' threads on a loaded machine, and a tone
  // block that comes late skips to the present: the 5 ms alignment is a
  // real-time check. There the run is checked for races and memory errors only.
  GTEST_SKIP() << "the alignment needs a real-time run";
#endif
  for (const std::filesystem::path& file :
       {nginx.Recording("marks"), std::filesystem::path(Path("marks.mp4")), std::filesystem::path(Path("marks.ts"))}) {
    SCOPED_TRACE(file.string());
    const std::vector<double> flashes = FlashTimes(file);
    const std::vector<double> beeps = BeepTimes(file);
    int paired = 0;
    for (double beep : beeps) {
      const auto nearest = std::min_element(
          flashes.begin(), flashes.end(), [&](double a, double b) { return std::abs(a - beep) < std::abs(b - beep); });
      if (nearest == flashes.end() || std::abs(*nearest - beep) > 0.5) continue;  // the run's cut last second
      ++paired;
      EXPECT_NEAR(*nearest, beep, 0.005) << "beep at " << beep;
    }
    // The beeps after the first second's (the first has no silence before it).
    EXPECT_GE(paired, 2);
  }
}

// Ctrl-C stops the broadcast cleanly: the MP4 file is finished and plays.
TEST_F(CastctlBroadcastTest, AnInterruptStopsTheBroadcastCleanly) {
  const std::filesystem::path file = Path("interrupted.mp4");
  BackgroundRun run(Broadcast(600, "--put DestinationURL=" + file.string()), dir_.path() / "castctl.pid");
  ASSERT_TRUE(WaitUntil([&] { return Grew(file, 20000) || run.Ended(); }));
  run.Signal(SIGINT);
  const CastctlOutcome outcome = run.Outcome();
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_TRUE(Contains(outcome.output, "castctl: interrupted: stopping")) << outcome.output;
  EXPECT_EQ(Codec(file, "v:0"), "h264");
  EXPECT_GT(PacketSpan(file, "v:0").Length(), 0.5);
}

// A server that goes away gets the stream again, and the new recording's
// audio and video start together.
TEST_F(CastctlBroadcastTest, AServerThatComesBackGetsTheStreamAgain) {
  orvatest::NginxRtmpServer nginx;
  ASSERT_TRUE(nginx.Started()) << nginx.ErrorLog();
  BackgroundRun run(Broadcast(600, "--put DestinationURL=" + nginx.Url() +
                                       "+stream --put VideoWidth=1280 --put VideoHeight=720 --put VideoFrameRate=30"),
                    dir_.path() / "castctl.pid");
  const auto recorded = [&](int restart) { return Grew(nginx.Recording("stream", restart), 100000); };
  const bool firstRecorded = WaitUntil([&] { return recorded(1) || run.Ended(); });
  ASSERT_FALSE(run.Ended()) << "the broadcast ended before the server went away:\n" << run.Outcome().output;
  ASSERT_TRUE(firstRecorded);
  nginx.Kill();
  ASSERT_TRUE(nginx.Start()) << nginx.ErrorLog();
  EXPECT_TRUE(WaitUntil([&] { return recorded(2) || run.Ended(); })) << "the stream did not come back";
  const CastctlOutcome outcome = run.Outcome();
  nginx.Stop();
  EXPECT_TRUE(Contains(outcome.output, "\"connectionStatus\" : \"reconnecting\"")) << outcome.output;
  EXPECT_TRUE(Contains(outcome.output, "event 11 ")) << outcome.output;
  const Span video = PacketSpan(nginx.Recording("stream", 2), "v:0");
  const Span audio = PacketSpan(nginx.Recording("stream", 2), "a:0");
  EXPECT_NEAR(video.first, audio.first, kAudioFrame);
}

// A stream whose reconnection gives up ends that output only: the local
// recordings go on to the end of the run (the TS file, readable while it
// grows, has its own encoders; the MP4 file shares the stream's).
TEST_F(CastctlBroadcastTest, AStreamLostForGoodLeavesTheLocalRecordings) {
  orvatest::NginxRtmpServer nginx;
  ASSERT_TRUE(nginx.Started()) << nginx.ErrorLog();
  const std::filesystem::path ts = Path("kept.ts");
  const std::filesystem::path mp4 = Path("kept.mp4");
  BackgroundRun run(Broadcast(600, "--put DestinationURL=" + nginx.Url() + "+lost --put DestinationURL2=" +
                                       mp4.string() + " --call AddOutput=" + ts.string() +
                                       " --config ReconnectAttempts=1 --config ReconnectPeriod=500 --put "
                                       "VideoFrameRate=15 --keep-going"),
                    dir_.path() / "castctl.pid");
  ASSERT_TRUE(WaitUntil([&] { return Grew(nginx.Recording("lost"), 20000) || run.Ended(); }));
  nginx.Kill();
  const double lostAt = PacketSpan(ts, "v:0").last;
  // Past the reconnection's attempt and well into the recording without the server.
  ASSERT_TRUE(WaitUntil([&] { return PacketSpan(ts, "v:0").last > lostAt + 4 || run.Ended(); }));
  const CastctlOutcome outcome = run.Outcome();
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_TRUE(Contains(outcome.output, "\"connectionStatus\" : \"disconnected\"")) << outcome.output;
  EXPECT_FALSE(Contains(outcome.output, "stop ")) << "the broadcast stopped:\n" << outcome.output;
  const Span recorded = PacketSpan(ts, "v:0");
  EXPECT_GT(recorded.last, lostAt + 4);
  ExpectWholeRun(mp4, recorded.Length(), 0.5);
}

TEST_F(CastctlBroadcastTest, ARefusedServerEndsTheRunWithItsError) {
  orvatest::RefusingPort refusing;
  const CastctlOutcome run = RunCastctl(
      Broadcast(5, "--put DestinationURL=rtmp://127.0.0.1:" + std::to_string(refusing.Port()) + "/live+stream"), 5);
  EXPECT_EQ(run.status, 1) << run.output;
  // With the writer's reason.
  EXPECT_TRUE(Contains(run.output,
                       "last error 0x80040411 RTMP: Unable to connect to server - RTMP: TCP connect failed: "
                       "rtmp://127.0.0.1/live: the TCP connect to 127.0.0.1:" +
                           std::to_string(refusing.Port()) + " failed (TcpStatus 4)"))
      << run.output;
}

// Bit 3 of "ShowPropertyPage": the writer's pages open on a thread of their
// own (headless here: the frame's policy closes them).
TEST_F(CastctlBroadcastTest, ShowPropertyPage8ShowsTheWritersPages) {
  const std::string log = Path("engine.log");
  ASSERT_EQ(setRegistryString(HKEY_CURRENT_USER, L"SOFTWARE\\DebugOrva\\castengine.so", L"LogToFile",
                              winbase::ToWide(log).c_str()),
            0);
  setRegistryDword(L"SOFTWARE\\DebugOrva\\castengine.so", L"TRACE", 3);
  const CastctlOutcome run =
      RunCastctl(Broadcast(2, "--put DestinationURL=" + Path("paged.mp4") + " --put ShowPropertyPage=8"), 2);
  EXPECT_EQ(run.status, 0) << run.output;
  const std::string text = orvatest::ReadFileText(log);
  EXPECT_TRUE(Contains(text, "ShowPropertyPages: ISpecifyPropertyPages is supported")) << text;
  EXPECT_TRUE(Contains(text, "ShowPropertyPages: Call the property pages (result 0x0)")) << text;
  ExpectWholeRun(Path("paged.mp4"), 2, 2 * kFrame15);
}

}  // namespace
}  // namespace enginetest
