// CPU time of a whole broadcast: castctl hosting the engine control, which
// captures the synthetic camera and microphone at 1280x720@30, encodes them
// with avcpack and aacpack and publishes them over RTMP, against ffmpeg doing
// the same job on the same content with the same encoder settings, both for
// 60 s to one nginx at the same time. Prints both and the ratio
// ours / ffmpeg; the target is at most 1.0.
//
// The same job: a short broadcast first gives our stream's encoder settings as
// ffprobe reads them (profile, level, reference frames, B-frames, key frame
// interval; our encoder writes no x264 option text into the stream), and
// ffmpeg gets them with the preset our encoder's default quality names.
// ffmpeg's pictures are the synthetic
// device's own (drawn by the same pattern code, piped to it raw through a
// FIFO as the device delivers them to the engine: YUY2, the engine's first
// choice among the device's formats, which both encoders convert to 4:2:0),
// its tone a sine at the device's frequency with our stream's sample rate and
// channels.
//
// castctl fails with its error lines (not a hang: every child runs under
// `timeout`) while the engine lacks a step; the benchmark then prints them
// and no ratio.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/child_process.h"
#include "capture/synthetic_devices.h"
#include "capture/test_pattern.h"
#include "support/nginx_rtmp.h"
#include "support/temp_dir.h"
#include "video/video_format.h"

namespace {

constexpr int kSeconds = 60;
constexpr int kProbeSeconds = 3;
constexpr int kLimitSeconds = kSeconds + 60;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kRate = 30;
// avcpack's default quality (2) is x264's "veryfast"; the options read from
// our stream override what the preset sets.
constexpr const char* kPreset = "veryfast";

std::string CastctlCommand(const std::string& destination, int seconds, const std::string& output) {
  return ORVA_BUILD_BIN_DIR "/castctl --module " ORVA_BUILD_LIB_DIR
                            "/castengine.so --call InitEncoder --config LoadLibraryPath=. --put DestinationURL=" +
         destination +
         " --put VideoWidth=1280 --put VideoHeight=720 --put VideoFrameRate=30 --put VideoBitrate=2000 --put "
         "AudioBitrate=128 --broadcast " +
         std::to_string(seconds) + " > " + output + " 2>/dev/null";
}

// ffprobe's answer for the first stream of `kind` (v or a) of `file`, one "key=value" a line.
std::vector<std::string> ProbeLines(const std::filesystem::path& file, const std::string& entries, char kind = 'v') {
  std::istringstream text(orvatest::RunCommandOutput(std::string("ffprobe -v error -select_streams ") + kind + ":0 " +
                                                     entries + " -of default=nw=1 '" + file.string() + "'"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// The value of `key` among ffprobe's lines, empty when it is missing.
std::string ValueOf(const std::vector<std::string>& lines, const std::string& key) {
  for (const std::string& line : lines) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return {};
}

// Our stream's encoder settings as ffmpeg options: profile, level, reference
// frames, B-frames and the key frame interval (the first two key packets).
std::string EncoderOptions(const std::filesystem::path& recording) {
  const std::vector<std::string> stream = ProbeLines(recording, "-show_entries stream=profile,level,refs,has_b_frames");
  const std::string profile = ValueOf(stream, "profile");
  if (profile.empty()) return {};
  const std::string name = profile.find("Baseline") != std::string::npos ? "baseline"
                           : profile == "Main"                           ? "main"
                                                                         : "high";
  const int level = std::atoi(ValueOf(stream, "level").c_str());
  std::string options =
      " -profile:v " + name + " -refs " + ValueOf(stream, "refs") + " -bf " + ValueOf(stream, "has_b_frames");
  if (level > 0) options += " -level " + std::to_string(level / 10) + "." + std::to_string(level % 10);
  const std::vector<std::string> flags = ProbeLines(recording, "-show_entries packet=flags");
  std::vector<std::size_t> keys;
  for (std::size_t i = 0; i < flags.size() && keys.size() < 2; ++i) {
    if (flags[i].find('K') != std::string::npos) keys.push_back(i);
  }
  if (keys.size() == 2) options += " -g " + std::to_string(keys[1] - keys[0]);
  return options;
}

// Our audio stream's sample rate and channels, empty without audio.
struct AudioLayout {
  std::string rate;
  std::string channels;
};
AudioLayout AudioLayoutOf(const std::filesystem::path& recording) {
  const std::vector<std::string> stream = ProbeLines(recording, "-show_entries stream=sample_rate,channels", 'a');
  return {ValueOf(stream, "sample_rate"), ValueOf(stream, "channels")};
}

// Writes the synthetic camera's pictures, YUY2 frame after frame, into the FIFO ffmpeg reads.
void FeedPictures(const std::filesystem::path& fifo) {
  capture::TestPattern pattern;
  const video::FrameFormat format{MEDIASUBTYPE_YUY2, kWidth, kHeight, false, 10000000 / kRate};
  if (!pattern.Setup(format)) return;
  std::vector<BYTE> frame(static_cast<std::size_t>(video::ImageSize(MEDIASUBTYPE_YUY2, kWidth, kHeight)));
  const int fd = open(fifo.c_str(), O_WRONLY);
  if (fd < 0) return;
  for (LONGLONG n = 0; n < static_cast<LONGLONG>(kSeconds) * kRate; ++n) {
    pattern.Render(n, frame.data());
    for (std::size_t written = 0; written < frame.size();) {
      const ssize_t step = write(fd, frame.data() + written, frame.size() - written);
      if (step <= 0) {
        close(fd);
        return;
      }
      written += static_cast<std::size_t>(step);
    }
  }
  close(fd);
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::signal(SIGPIPE, SIG_IGN);
  orvatest::TempDir dir("orva-bench-castctl");
  setenv("ORVA_REGISTRY_DIR", (dir / "registry").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  orvatest::NginxRtmpServer server;
  if (!server.Started()) {
    std::printf("castctl_broadcast: nginx did not start\n%s\n", server.ErrorLog().c_str());
    return 1;
  }
  const std::string castctlLog = (dir / "castctl.out").string();

  // What our encoder does, from a short broadcast.
  if (orvatest::RunCommand("timeout -k 5 60 " + CastctlCommand(server.Url() + "+probe", kProbeSeconds, castctlLog)) !=
      0) {
    std::printf("castctl_broadcast: the probe broadcast failed. castctl said:\n");
    std::cout << std::ifstream(castctlLog).rdbuf() << std::flush;
    return 1;
  }
  const std::string options = EncoderOptions(server.Recording("probe"));
  if (options.empty()) {
    std::printf("castctl_broadcast: ffprobe read no video stream from our probe broadcast\n");
    return 1;
  }
  const AudioLayout audio = AudioLayoutOf(server.Recording("probe"));
  if (audio.rate.empty() || audio.channels.empty()) {
    std::printf("castctl_broadcast: ffprobe read no audio stream from our probe broadcast\n");
    return 1;
  }
  std::printf("castctl_broadcast: ffmpeg gets -preset %s%s, audio %s Hz, %s channels\n", kPreset, options.c_str(),
              audio.rate.c_str(), audio.channels.c_str());

  const std::filesystem::path fifo = dir / "pictures.yuv";
  if (mkfifo(fifo.c_str(), 0600) != 0) {
    std::printf("castctl_broadcast: no FIFO for the pictures\n");
    return 1;
  }
  benchsupport::ChildRun runs[] = {{"castctl"}, {"ffmpeg"}};
  runs[0].pid = benchsupport::SpawnBounded(CastctlCommand(server.Url() + "+ours", kSeconds, castctlLog), kLimitSeconds);
  runs[1].pid = benchsupport::SpawnBounded(
      "ffmpeg -nostdin -v error -re -f rawvideo -pix_fmt yuyv422 -s 1280x720 -r 30 -i '" + fifo.string() +
          "' -re -f lavfi -i sine=frequency=" + std::to_string(capture::kTestToneHz) + ":sample_rate=" + audio.rate +
          " -t " + std::to_string(kSeconds) + " -pix_fmt yuv420p -c:v libx264 -preset " + kPreset + options +
          " -b:v 2M -c:a aac -b:a 128k -ac " + audio.channels + " -f flv " + server.Url() + "/peer",
      kLimitSeconds);
  std::thread feeder([&] { FeedPictures(fifo); });
  for (benchsupport::ChildRun& run : runs) benchsupport::Reap(&run);
  // A failed ffmpeg never opened the FIFO: a reader opened and closed here ends
  // the feeder's wait, and its writes then fail (SIGPIPE is ignored).
  const int unblock = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  if (unblock >= 0) close(unblock);
  feeder.join();
  server.Stop();

  for (const benchsupport::ChildRun& run : runs) {
    std::printf("castctl_broadcast: %-8s exit %d, user+system %.3f s\n", run.name, run.status, run.cpuSeconds);
  }
  if (runs[0].status != 0 || runs[1].status != 0 || runs[1].cpuSeconds <= 0) {
    std::printf("castctl_broadcast: a publisher failed; no ratio. castctl said:\n");
    std::cout << std::ifstream(castctlLog).rdbuf() << std::flush;
    return 1;
  }
  const double ratio = runs[0].cpuSeconds / runs[1].cpuSeconds;
  constexpr double kTarget = 1.0;
  std::printf("castctl_broadcast: CPU ratio ours/ffmpeg %.3f (target <= %.1f): %s\n", ratio, kTarget,
              ratio <= kTarget ? "met" : "missed");
  return 0;
}
