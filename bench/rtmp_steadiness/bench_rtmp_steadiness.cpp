// Steadiness of live publishing: graphrun with the RTMP writer module
// (--live) and `ffmpeg -re -c copy -f flv` publish the same 30 s, 720p25
// H.264+AAC clip at the same time, each to a loopback RTMP reader of its own
// (the tests' scripted server) that notes every message's arrival. For each
// publisher and track, over the messages after the first second of media,
// prints the median and the spread (99th minus 1st percentile) of arrival
// time minus media time, and the spread ratios ours / ffmpeg; the target is
// at most 1.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core/plugins/rtmppush/rtmp/rtmp_message.h"
#include "support/scripted_rtmp_server.h"
#include "support/temp_dir.h"

namespace {

constexpr int kClipSeconds = 30;
constexpr int kPublishLimitSeconds = kClipSeconds + 60;
constexpr LONGLONG kSettleMs = 1000;
const std::string kRtmpWriter = "rtmppush.so:{B4FB59C5-983B-4D96-9204-F8B0E46704EE}";

// One media message as the reader saw it.
struct Arrival {
  int type;
  LONGLONG mediaMs;
  double arrivalMs;
};

// A reader that lets one client publish and notes when each media message arrived.
class ArrivalRecorder {
 public:
  ArrivalRecorder() : server_(orvatest::ServePublishing(Script())) {}

  int Port() const { return server_.Port(); }
  std::vector<Arrival> Arrivals() {
    std::lock_guard<std::mutex> guard(lock_);
    return arrivals_;
  }

 private:
  orvatest::PublishingScript Script() {
    orvatest::PublishingScript script;
    script.afterMessage = [this](orvatest::RtmpServerConnection&, const RtmpMessage& message) {
      if (message.header.type == kRtmpAudio || message.header.type == kRtmpVideo) Note(message);
      return true;
    };
    return script;
  }
  void Note(const RtmpMessage& message) {
    const std::chrono::duration<double, std::milli> now = std::chrono::steady_clock::now().time_since_epoch();
    std::lock_guard<std::mutex> guard(lock_);
    arrivals_.push_back({message.header.type, message.header.timestamp, now.count()});
  }

  std::mutex lock_;
  std::vector<Arrival> arrivals_;
  orvatest::ScriptedRtmpServer server_;  // last: its thread ends before the rest goes
};

struct Spread {
  size_t count = 0;
  double median = 0;
  double spread = 0;
};

double Percentile(const std::vector<double>& sorted, double fraction) {
  return sorted[static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5)];
}

// Arrival minus media time of one track's messages after the first second,
// counted from the publication's first media message.
Spread Measure(const std::vector<Arrival>& arrivals, int type) {
  if (arrivals.empty()) return {};
  LONGLONG firstMedia = arrivals.front().mediaMs;
  for (const Arrival& arrival : arrivals) firstMedia = std::min(firstMedia, arrival.mediaMs);
  const double start = arrivals.front().arrivalMs;
  std::vector<double> lags;
  for (const Arrival& arrival : arrivals) {
    if (arrival.type != type || arrival.mediaMs < firstMedia + kSettleMs) continue;
    lags.push_back(arrival.arrivalMs - start - static_cast<double>(arrival.mediaMs - firstMedia));
  }
  if (lags.empty()) return {};
  std::sort(lags.begin(), lags.end());
  return {lags.size(), Percentile(lags, 0.5), Percentile(lags, 0.99) - Percentile(lags, 0.01)};
}

pid_t Spawn(const std::string& commandLine) {
  const std::string wrapped = "exec timeout -k 5 " + std::to_string(kPublishLimitSeconds) + " " + commandLine;
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", wrapped.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

int Reap(pid_t pid) {
  int status = 0;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Url(int port, const char* stream) {
  return "rtmp://127.0.0.1:" + std::to_string(port) + "/live/" + stream;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  orvatest::TempDir dir("orva-bench-steadiness");
  setenv("ORVA_REGISTRY_DIR", (dir / "registry").c_str(), 1);
  const std::string clip = (dir / "clip.mp4").string();
  std::printf("rtmp_steadiness: making the %d s 720p25 clip\n", kClipSeconds);
  if (orvatest::RunCommand("timeout -k 5 600 ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 "
                           "-f lavfi -i sine=frequency=440:sample_rate=48000 -t " +
                           std::to_string(kClipSeconds) +
                           " -c:v libx264 -preset veryfast -pix_fmt yuv420p -bf 3 -g 50 -b:v 6M -maxrate 6M "
                           "-bufsize 6M -c:a aac -b:a 128k " +
                           clip) != 0) {
    std::printf("rtmp_steadiness: ffmpeg could not make the clip\n");
    return 1;
  }
  const char* names[] = {"graphrun+rtmppush", "ffmpeg"};
  ArrivalRecorder readers[2];
  const pid_t pids[] = {
      Spawn(ORVA_BUILD_BIN_DIR "/graphrun --live --source " + clip + " --sink " + kRtmpWriter + " --dest " +
            Url(readers[0].Port(), "ours") + " > " + (dir / "graphrun.log").string() + " 2>&1"),
      Spawn("ffmpeg -nostdin -v error -re -i " + clip + " -c copy -f flv " + Url(readers[1].Port(), "peer"))};
  const int status[] = {Reap(pids[0]), Reap(pids[1])};

  Spread spreads[2][2];  // publisher, then video and audio
  for (int i = 0; i < 2; ++i) {
    const std::vector<Arrival> arrivals = readers[i].Arrivals();
    spreads[i][0] = Measure(arrivals, kRtmpVideo);
    spreads[i][1] = Measure(arrivals, kRtmpAudio);
    std::printf("rtmp_steadiness: %-18s exit %d; video %zu msgs median %.1f ms spread %.1f ms; "
                "audio %zu msgs median %.1f ms spread %.1f ms\n",
                names[i], status[i], spreads[i][0].count, spreads[i][0].median, spreads[i][0].spread,
                spreads[i][1].count, spreads[i][1].median, spreads[i][1].spread);
  }
  for (int i = 0; i < 2; ++i) {
    if (status[i] != 0 || spreads[i][0].count == 0 || spreads[i][1].count == 0) {
      std::printf("rtmp_steadiness: %s did not publish both tracks; no ratio\n", names[i]);
      return 1;
    }
  }
  const double video = spreads[0][0].spread / std::max(spreads[1][0].spread, 1.0);
  const double audio = spreads[0][1].spread / std::max(spreads[1][1].spread, 1.0);
  const bool met = spreads[0][0].spread <= spreads[1][0].spread && spreads[0][1].spread <= spreads[1][1].spread;
  std::printf("rtmp_steadiness: spread ratio ours/ffmpeg video %.2f audio %.2f (target <= 1): %s\n", video, audio,
              met ? "met" : "missed");
  return 0;
}
