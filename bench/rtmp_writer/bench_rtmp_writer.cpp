// CPU time of publishing: graphrun with the RTMP writer module against
// `ffmpeg -c copy -f flv`, both publishing the same 60 s, 6 Mbit/s H.264+AAC
// clip to one nginx at the same time, in two modes: live (graphrun --live,
// ffmpeg -re: paced in real time, where the wake-ups per unit dominate) and
// bulk (neither paced: as fast as nginx reads, so parsing, queueing, copying
// and sending show). Each publisher's user + system time comes from wait4
// (its waited-for children included, so the `timeout` wrapper around it
// counts what it ran). Three rounds per mode; prints both times of each and
// the median ratio ours / ffmpeg against the mode's target.
//
// The sink paces every unit by its own clock, live or not, so a source that
// outruns it fills its queues: in its default drop mode the bulk run used to
// publish about a fifth of the clip and end early. Bulk runs the sink in wait
// mode (the source is held while a queue is full), which publishes the whole
// clip at the sink's pace, and every round checks that both publications hold
// all of the clip's packets: a ratio over a partial publication means nothing.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/child_process.h"
#include "support/nginx_rtmp.h"
#include "support/temp_dir.h"

namespace {

constexpr int kClipSeconds = 60;
constexpr int kPublishLimitSeconds = kClipSeconds + 60;
// The host's speed varies from minute to minute: each round runs both
// publishers at once, and the median round's ratio is the result.
constexpr int kRounds = 3;
const std::string kRtmpWriter = "rtmppush.so:{B4FB59C5-983B-4D96-9204-F8B0E46704EE}";

struct Mode {
  const char* name;
  const char* graphrunFlags;
  const char* ffmpegFlags;
  double target;
};
constexpr Mode kModes[] = {{"live", "--live ", "-re ", 1.0},
                           {"bulk", "--prop PROPID_orvaRTMPWBufferOverflowMode=0 ", "", 0.8}};

// Packets of one stream ("v" or "a") of a file, as ffprobe counts them; -1 when it cannot.
long PacketCount(const std::filesystem::path& file, const char* stream) {
  int status = 0;
  const std::string count = orvatest::RunCommandOutput(
      "timeout -k 5 60 ffprobe -v error -select_streams " + std::string(stream) +
          " -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " + file.string(),
      &status);
  return status == 0 && !count.empty() ? std::strtol(count.c_str(), nullptr, 10) : -1;
}

// True when the recording of `stream` holds as many video and audio packets as the clip.
bool PublishedWhole(const orvatest::NginxRtmpServer& server, const std::string& stream, const std::string& clip) {
  bool whole = true;
  for (const char* kind : {"v", "a"}) {
    const long sent = PacketCount(server.Recording(stream), kind);
    const long expected = PacketCount(clip, kind);
    if (sent != expected) {
      std::printf("rtmp_writer: %s published %ld of the clip's %ld %s packets\n", stream.c_str(), sent, expected,
                  kind[0] == 'v' ? "video" : "audio");
      whole = false;
    }
  }
  return whole;
}

// One round: both publish the clip at the same time; ours / ffmpeg, or 0 when
// either failed.
double PublishRound(orvatest::NginxRtmpServer& server, const std::string& clip, const orvatest::TempDir& dir,
                    const Mode& mode, int round) {
  benchsupport::ChildRun publishers[] = {{"graphrun+rtmppush"}, {"ffmpeg"}};
  const std::string name = std::string(mode.name) + std::to_string(round);
  publishers[0].pid =
      benchsupport::SpawnBounded(ORVA_BUILD_BIN_DIR "/graphrun " + std::string(mode.graphrunFlags) + "--source " +
                                     clip + " --sink " + kRtmpWriter + " --dest " + server.Url() + "/ours" + name +
                                     " > " + (dir / ("graphrun" + name + ".log")).string() + " 2>&1",
                                 kPublishLimitSeconds);
  publishers[1].pid = benchsupport::SpawnBounded("ffmpeg -nostdin -v error " + std::string(mode.ffmpegFlags) + "-i " +
                                                     clip + " -c copy -f flv " + server.Url() + "/peer" + name,
                                                 kPublishLimitSeconds);
  for (benchsupport::ChildRun& publisher : publishers) benchsupport::Reap(&publisher);
  for (const benchsupport::ChildRun& publisher : publishers) {
    std::printf("rtmp_writer: %s round %d %-18s exit %d, user+system %.3f s\n", mode.name, round, publisher.name,
                publisher.status, publisher.cpuSeconds);
  }
  if (publishers[0].status != 0 || publishers[1].status != 0 || publishers[1].cpuSeconds <= 0) {
    std::printf("rtmp_writer: a publisher failed; no ratio\n");
    return 0;
  }
  if (!PublishedWhole(server, "ours" + name, clip) || !PublishedWhole(server, "peer" + name, clip)) {
    // The run's folder goes with the benchmark: what graphrun said is shown here.
    std::printf("rtmp_writer: a publication is incomplete; no ratio; graphrun's last lines:\n%s\n",
                orvatest::RunCommandOutput("tail -n 40 " + (dir / ("graphrun" + name + ".log")).string()).c_str());
    return 0;
  }
  return publishers[0].cpuSeconds / publishers[1].cpuSeconds;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  orvatest::TempDir dir("orva-bench-rtmp");
  // The module's settings and debug log come from a registry of this run's own.
  setenv("ORVA_REGISTRY_DIR", (dir / "registry").c_str(), 1);
  const std::string clip = (dir / "clip.mp4").string();
  std::printf("rtmp_writer: making the %d s, 6 Mbit/s clip\n", kClipSeconds);
  if (orvatest::RunCommand("timeout -k 5 600 ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 "
                           "-f lavfi -i sine=frequency=440:sample_rate=48000 -t " +
                           std::to_string(kClipSeconds) +
                           " -c:v libx264 -preset veryfast -pix_fmt yuv420p -bf 3 -g 60 -b:v 6M -maxrate 6M "
                           "-bufsize 6M -c:a aac -b:a 128k " +
                           clip) != 0) {
    std::printf("rtmp_writer: ffmpeg could not make the clip\n");
    return 1;
  }
  orvatest::NginxRtmpServer server;
  if (!server.Started()) {
    std::printf("rtmp_writer: nginx did not start\n%s\n", server.ErrorLog().c_str());
    return 1;
  }
  for (const Mode& mode : kModes) {
    std::vector<double> ratios;
    for (int round = 1; round <= kRounds; ++round) {
      const double ratio = PublishRound(server, clip, dir, mode, round);
      if (ratio <= 0) return 1;
      ratios.push_back(ratio);
    }
    std::sort(ratios.begin(), ratios.end());
    const double ratio = ratios[ratios.size() / 2];
    std::printf("rtmp_writer: %s CPU ratio ours/ffmpeg, median of %d rounds, %.3f (target <= %.1f): %s\n", mode.name,
                kRounds, ratio, mode.target, ratio <= mode.target ? "met" : "missed");
  }
  server.Stop();
  return 0;
}
