/*
 * Starts ffmpeg as a one-connection RTMP server and follows it through files and the socket table.
 * The constructor tries candidate ports until ffmpeg listens or fails for a reason other than a
 * taken port. A shell wrapper leaves the log and the exit status in the temp folder, where Log and
 * WaitForEnd read them.
 */
#include "support/ffmpeg_rtmp_listener.h"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/loopback.h"

namespace orvatest {

namespace {

constexpr int kStepMs = 20;
constexpr int kStartAttempts = 5;

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

bool IsListening(int port) {
  const std::string listed = RunCommandOutput("ss -ltnH 'sport = :" + std::to_string(port) + "'");
  return listed.find("127.0.0.1:" + std::to_string(port)) != std::string::npos;
}

FfmpegRtmpListener::FfmpegRtmpListener(const std::string& application, const std::string& stream, int limitSeconds) {
  // Only a taken port leads to another attempt. When all five are taken, started_ stays false and
  // url_ names the last candidate.
  for (int attempt = 0; attempt < kStartAttempts && !started_; ++attempt) {
    port_ = PortCandidate();
    url_ = "rtmp://127.0.0.1:" + std::to_string(port_) + "/" + application + "/" + stream;
    if (StartOnPort(limitSeconds) != RunStart::kPortTaken) return;
  }
}

// ffmpeg cannot bind port 0: a candidate another process took in between is
// seen in its log, and the caller tries another one.
FfmpegRtmpListener::RunStart FfmpegRtmpListener::StartOnPort(int limitSeconds) {
  // The shell records ffmpeg's exit status, so its end is seen without reaping it.
  const std::string dir = dir_.path().string();
  const std::string command = "ffmpeg -nostdin -hide_banner -v info -listen 1 -i " + url_ + " -c copy -y " +
                              Recording().string() + " > " + dir + "/ffmpeg.log 2>&1; echo $? > " + dir + "/status";
  if (!process_.Start("sh -c '" + command + "'", limitSeconds)) return RunStart::kFailed;
  if (WaitForPeer(process_, [&] { return IsListening(port_); })) {
    started_ = true;
    return RunStart::kListening;
  }
  process_.Stop(SIGINT);
  const bool taken = Log().find("Address already in use") != std::string::npos;
  // The wrapper may have written a status for this failed run; left in place, it would make
  // WaitForEnd take the next run for ended.
  std::filesystem::remove(dir_ / "status");
  return taken ? RunStart::kPortTaken : RunStart::kFailed;
}

int FfmpegRtmpListener::WaitForEnd(int limitMs) {
  const std::filesystem::path status = dir_ / "status";
  // Counts sleeps, not clock time: a limit of 50 allows three sleeps of 20 ms.
  for (int waited = 0; waited < limitMs && !std::filesystem::exists(status); waited += kStepMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
  }
  // Noted before Stop, because an interrupted ffmpeg can also leave a status, which would look
  // like an end of its own.
  const bool ended = std::filesystem::exists(status);
  process_.Stop(SIGINT);
  return ended ? std::stoi("0" + ReadText(status)) : -1;
}

void FfmpegRtmpListener::Stop() { process_.Stop(SIGINT); }

std::string FfmpegRtmpListener::Log() const { return ReadText(dir_ / "ffmpeg.log"); }

}  // namespace orvatest
