// CPU time of a whole broadcast: castctl hosting the engine control, which
// captures the synthetic camera and microphone at 1280x720@30, encodes them
// with avcpack and aacpack and publishes them over RTMP, against ffmpeg doing
// the same job on the same content with the same encoder settings, both for
// 60 s to one nginx at the same time. Prints both and the ratio
// ours / ffmpeg; the target is at most 1.0.
//
// The same job: a short broadcast first gives the options x264 wrote into our
// stream (its SEI text) and the profile and level of our stream; ffmpeg gets
// them (-x264-params, -profile:v, -level). ffmpeg's pictures are the synthetic
// device's own (drawn by the same pattern code, piped to it raw through a
// FIFO as the device would deliver them), its tone a sine at the device's
// frequency.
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
#include <map>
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

// The options text x264 writes into its SEI ("... - options: cabac=1 ref=3 ..."), or empty.
std::string X264Options(const std::filesystem::path& recording) {
  std::ifstream in(recording, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::size_t at = bytes.find("options: ");
  if (at == std::string::npos) return {};
  const std::size_t begin = at + 9;
  return bytes.substr(begin, bytes.find('\0', begin) - begin);
}

// The SEI's option list as x264 parameters for ffmpeg's -x264-params: the
// names x264's parser takes, value pairs written with ',' (':' separates the
// parameters). Rate control keys are left to -b:v, like our encoder's bitrate.
std::string X264Params(const std::string& options) {
  static const std::map<std::string, std::string> kRenamed = {
      {"mixed_ref", "mixed-refs"}, {"ip_ratio", "ipratio"}, {"pb_ratio", "pbratio"}, {"keyint_min", "min-keyint"}};
  static const char* const kPyramid[] = {"none", "strict", "normal"};
  static const char* const kDirect[] = {"none", "spatial", "temporal", "auto"};
  static const char* const kSkipped[] = {"rc",      "bitrate", "crf",     "cqm",         "deadzone",
                                         "analyse", "aq",      "deblock", "vbv_maxrate", "vbv_bufsize",
                                         "nal_hrd", "filler",  "ratetol"};
  std::istringstream words(options);
  std::vector<std::string> params;
  for (std::string word; words >> word;) {
    const std::size_t equals = word.find('=');
    if (equals == std::string::npos) continue;
    std::string name = word.substr(0, equals);
    std::string value = word.substr(equals + 1);
    for (char& c : value) {
      if (c == ':') c = ',';
    }
    if (name == "deblock") {
      // enabled:alpha:beta
      params.push_back(value.rfind("0,", 0) == 0 ? "no-deblock=1" : "deblock=" + value.substr(value.find(',') + 1));
      continue;
    }
    if (name == "aq") {
      const std::size_t comma = value.find(',');
      params.push_back("aq-mode=" + value.substr(0, comma));
      if (comma != std::string::npos) params.push_back("aq-strength=" + value.substr(comma + 1));
      continue;
    }
    if (name == "analyse") {
      // intra flags, inter flags: the partitions x264 searches.
      const unsigned inter = std::stoul(value.substr(value.find(',') + 1), nullptr, 16);
      std::string partitions;
      for (const auto& [bit, partition] : std::map<unsigned, const char*>{
               {0x1, "i4x4"}, {0x2, "i8x8"}, {0x10, "p8x8"}, {0x20, "p4x4"}, {0x100, "b8x8"}}) {
        if (inter & bit) partitions += std::string(partitions.empty() ? "" : ",") + partition;
      }
      params.push_back("partitions=" + (partitions.empty() ? std::string("none") : partitions));
      continue;
    }
    if (std::find(std::begin(kSkipped), std::end(kSkipped), name) != std::end(kSkipped)) continue;
    if (name == "b_pyramid" && std::stoi(value) >= 0 && std::stoi(value) < 3) value = kPyramid[std::stoi(value)];
    if (name == "direct" && std::stoi(value) >= 0 && std::stoi(value) < 4) value = kDirect[std::stoi(value)];
    if (const auto renamed = kRenamed.find(name); renamed != kRenamed.end()) name = renamed->second;
    params.push_back(name + "=" + value);
  }
  std::string joined;
  for (const std::string& param : params) joined += (joined.empty() ? "" : ":") + param;
  return joined;
}

// ffprobe's profile ("High", "Constrained Baseline", ...) and level (31) as ffmpeg's options.
std::string ProfileAndLevel(const std::filesystem::path& recording) {
  std::istringstream fields(orvatest::RunCommandOutput(
      "ffprobe -v error -select_streams v:0 -show_entries stream=profile,level -of default=nw=1:nk=1 '" +
      recording.string() + "'"));
  std::string profile;
  std::string level;
  std::getline(fields, profile);
  std::getline(fields, level);
  std::string name = profile.find("Baseline") != std::string::npos ? "baseline" : profile == "Main" ? "main" : "high";
  const int number = level.empty() ? 0 : std::stoi(level);
  std::string options = " -profile:v " + name;
  if (number > 0) options += " -level " + std::to_string(number / 10) + "." + std::to_string(number % 10);
  return options;
}

// Writes the synthetic camera's pictures, I420 frame after frame, into the FIFO ffmpeg reads.
void FeedPictures(const std::filesystem::path& fifo) {
  capture::TestPattern pattern;
  const video::FrameFormat format{MEDIASUBTYPE_I420, kWidth, kHeight, false, 10000000 / kRate};
  if (!pattern.Setup(format)) return;
  std::vector<BYTE> frame(static_cast<std::size_t>(video::ImageSize(MEDIASUBTYPE_I420, kWidth, kHeight)));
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
  const std::filesystem::path probe = server.Recording("probe");
  const std::string options = X264Options(probe);
  if (options.empty()) {
    std::printf("castctl_broadcast: no x264 options in our stream\n");
    return 1;
  }
  const std::string params = X264Params(options);
  const std::string profile = ProfileAndLevel(probe);
  std::printf("castctl_broadcast: our x264 options: %s\n", options.c_str());
  std::printf("castctl_broadcast: ffmpeg gets -preset %s%s -x264-params %s\n", kPreset, profile.c_str(),
              params.c_str());

  const std::filesystem::path fifo = dir / "pictures.yuv";
  if (mkfifo(fifo.c_str(), 0600) != 0) {
    std::printf("castctl_broadcast: no FIFO for the pictures\n");
    return 1;
  }
  benchsupport::ChildRun runs[] = {{"castctl"}, {"ffmpeg"}};
  runs[0].pid = benchsupport::SpawnBounded(CastctlCommand(server.Url() + "+ours", kSeconds, castctlLog), kLimitSeconds);
  runs[1].pid = benchsupport::SpawnBounded(
      "ffmpeg -nostdin -v error -re -f rawvideo -pix_fmt yuv420p -s 1280x720 -r 30 -i '" + fifo.string() +
          "' -re -f lavfi -i sine=frequency=" + std::to_string(capture::kTestToneHz) + ":sample_rate=48000 -t " +
          std::to_string(kSeconds) + " -c:v libx264 -preset " + kPreset + profile + " -x264-params '" + params +
          "' -b:v 2M -c:a aac -b:a 128k -f flv " + server.Url() + "/peer",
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
