// The engine end to end through castctl: a broadcast of the synthetic
// devices to nginx and into an MP4 file beside it, read back with ffprobe;
// a server that goes away and comes back; a server that refuses.
//
// Threads: the castctl process is read by a helper thread in the restart
// test; the test thread drives nginx meanwhile.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <sstream>
#include <utility>

#include "engine_fixture.h"
#include "support/loopback.h"
#include "support/nginx_rtmp.h"
#include "support/temp_dir.h"

namespace enginetest {
namespace {

struct Outcome {
  int status = -1;
  std::string output;
};

// Runs castctl; with `pidFile`, the process id of its time limit (which hands
// a SIGTERM on to castctl) is written there first, so a test can end the run.
Outcome RunCastctl(const std::string& arguments, int seconds, const std::string& pidFile = "") {
  Outcome outcome;
  const std::string announce = pidFile.empty() ? "" : "echo $$ > " + pidFile + "; exec ";
  outcome.output = orvatest::RunCommandOutput(announce + "timeout -k 5 " + std::to_string(seconds + 60) + " " +
                                                  ORVA_BUILD_BIN_DIR + "/castctl --module " + ORVA_BUILD_LIB_DIR +
                                                  "/castengine.so " + arguments + " 2>/dev/null",
                                              &outcome.status);
  return outcome;
}

// What ffprobe sees of a recording: the codecs, and each stream's first time (s).
struct Probe {
  std::vector<std::string> codecs;
  std::vector<double> startTimes;
  double duration = 0;
};

Probe ProbeFile(const std::filesystem::path& file) {
  Probe probe;
  std::istringstream lines(orvatest::RunCommandOutput(
      "ffprobe -v error -show_entries stream=codec_name,start_time -of csv=p=0 '" + file.string() + "'"));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    probe.codecs.push_back(line.substr(0, comma));
    probe.startTimes.push_back(std::atof(line.c_str() + comma + 1));
  }
  probe.duration = std::atof(
      orvatest::RunCommandOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file.string() + "'")
          .c_str());
  return probe;
}

// Both streams from the start; `seconds` is a floor far below the run's length
// (how much of it the encoders had delivered when the host stopped depends on
// the machine).
void ExpectWholeRun(const std::filesystem::path& file, double seconds) {
  SCOPED_TRACE(file.string());
  const Probe probe = ProbeFile(file);
  std::vector<std::string> codecs = probe.codecs;
  std::sort(codecs.begin(), codecs.end());
  EXPECT_EQ(codecs, (std::vector<std::string>{"aac", "h264"}));
  if (probe.startTimes.size() == 2) {
    EXPECT_LT(std::abs(probe.startTimes[0] - probe.startTimes[1]), 0.1);
  }
  EXPECT_GT(probe.duration, seconds);
}

class CastctlBroadcastTest : public EngineTest {
 protected:
  // A 720p30 broadcast to `url`; `mp4` adds the file output beside the server.
  std::string BroadcastArguments(const std::string& url, int seconds, bool mp4 = true) {
    // The modules sit beside castengine.so: "." names the engine module's folder
    // (after InitEncoder, whose registry load sets the key).
    return "--call InitEncoder --config LoadLibraryPath=. --put DestinationURL=" + url +
           (mp4 ? " --put DestinationURL2=" + mp4_.string() : std::string()) +
           " --put VideoWidth=1280 --put VideoHeight=720 --put VideoFrameRate=30 --put VideoBitrate=2000"
           " --put AudioBitrate=128 --broadcast " +
           std::to_string(seconds);
  }

  orvatest::TempDir dir_{"orva-castctl"};
  std::filesystem::path mp4_ = dir_.path() / "out.mp4";
};

TEST_F(CastctlBroadcastTest, BroadcastsToNginxAndIntoAnMp4File) {
  orvatest::NginxRtmpServer nginx;
  ASSERT_TRUE(nginx.Started()) << nginx.ErrorLog();
  const Outcome run = RunCastctl(BroadcastArguments(nginx.Url() + "+stream", 10), 10);
  nginx.Stop();
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("event 10 {\"sinkId\""), std::string::npos) << run.output;
  // The stream name is the publishing key: its events show it masked.
  EXPECT_NE(run.output.find("/live+stre****\""), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("+stream"), std::string::npos) << run.output;
  // The host ended the run: the graph did not stop by itself, so there is no OnStop.
  EXPECT_EQ(run.output.find("stop "), std::string::npos) << run.output;
  ExpectWholeRun(nginx.Recording("stream"), 3.0);
  ExpectWholeRun(mp4_, 3.0);
}

TEST_F(CastctlBroadcastTest, AServerThatComesBackGetsTheStreamAgain) {
  orvatest::NginxRtmpServer nginx;
  ASSERT_TRUE(nginx.Started()) << nginx.ErrorLog();
  // A run far longer than the test needs: the test ends it once the stream is back.
  constexpr int kRunLimit = 600;
  const std::string pidFile = (dir_.path() / "castctl.pid").string();
  auto broadcast = std::async(std::launch::async, [&] {
    return RunCastctl(BroadcastArguments(nginx.Url() + "+stream", kRunLimit), kRunLimit, pidFile);
  });
  // Ends the run once, also on an early way out of the test (the future's destructor waits for it).
  bool ended = false;
  const auto endRun = [&] {
    if (!std::exchange(ended, true)) orvatest::RunCommand("kill -TERM $(cat " + pidFile + ") 2>/dev/null");
  };
  struct OnExit {
    std::function<void()> run;
    ~OnExit() { run(); }
  } endOnExit{endRun};
  const auto recorded = [&](int run) {
    std::error_code error;
    const auto size = std::filesystem::file_size(nginx.Recording("stream", run), error);
    return !error && size > 100000;
  };
  const bool firstRecorded = WaitUntil(
      [&] { return recorded(1) || broadcast.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  if (broadcast.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    const Outcome early = broadcast.get();
    FAIL() << "the broadcast ended before the server went away:\n" << early.output;
  }
  ASSERT_TRUE(firstRecorded);
  nginx.Kill();
  ASSERT_TRUE(nginx.Start()) << nginx.ErrorLog();
  EXPECT_TRUE(WaitUntil([&] { return recorded(2); })) << "the stream did not come back";
  endRun();
  const Outcome run = broadcast.get();
  nginx.Stop();
  EXPECT_NE(run.output.find("\"connectionStatus\" : \"reconnecting\""), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("event 11 "), std::string::npos) << run.output;
}

TEST_F(CastctlBroadcastTest, ARefusedServerEndsTheRunWithItsError) {
  orvatest::RefusingPort refusing;
  const Outcome run =
      RunCastctl(BroadcastArguments("rtmp://127.0.0.1:" + std::to_string(refusing.Port()) + "/live+stream", 5, false), 5);
  EXPECT_EQ(run.status, 1) << run.output;
  // With the writer's reason.
  EXPECT_NE(run.output.find("last error 0x80040411 RTMP: Unable to connect to server - RTMP: TCP connect failed: "
                            "rtmp://127.0.0.1/live: the TCP connect to 127.0.0.1:" +
                            std::to_string(refusing.Port()) + " failed (TcpStatus 4)"),
            std::string::npos)
      << run.output;
}

}  // namespace
}  // namespace enginetest
