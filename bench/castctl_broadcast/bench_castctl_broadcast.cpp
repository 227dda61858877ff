// CPU time of a whole broadcast: castctl hosting the engine control, which
// captures the synthetic camera and microphone at 1280x720@30, encodes them
// with avcpack and aacpack and publishes them over RTMP, against ffmpeg doing
// the same job (lavfi test sources, libx264 with the preset avcpack uses,
// AAC, FLV over RTMP), both for 60 s to one nginx at the same time. Prints
// both and the ratio ours / ffmpeg; the target is at most 1.0.
//
// castctl fails with its error lines (not a hang: every child runs under
// `timeout`) while the engine lacks a step; the benchmark then prints them
// and no ratio.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "bench/support/child_process.h"
#include "support/nginx_rtmp.h"
#include "support/temp_dir.h"

namespace {

constexpr int kSeconds = 60;
constexpr int kLimitSeconds = kSeconds + 60;
// avcpack's default quality (2) is x264's "veryfast".
constexpr const char* kPreset = "veryfast";

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  orvatest::TempDir dir("orva-bench-castctl");
  setenv("ORVA_REGISTRY_DIR", (dir / "registry").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  orvatest::NginxRtmpServer server;
  if (!server.Started()) {
    std::printf("castctl_broadcast: nginx did not start\n%s\n", server.ErrorLog().c_str());
    return 1;
  }
  const std::string castctlLog = (dir / "castctl.out").string();
  benchsupport::ChildRun runs[] = {{"castctl"}, {"ffmpeg"}};
  runs[0].pid =
      benchsupport::SpawnBounded(ORVA_BUILD_BIN_DIR "/castctl --module " ORVA_BUILD_LIB_DIR
                                                    "/castengine.so --call InitEncoder --config LoadLibraryPath=. --put "
                                                    "DestinationURL=" +
                                     server.Url() +
                                     "+ours --put VideoWidth=1280 --put VideoHeight=720 --put VideoFrameRate=30 "
                                     "--put VideoBitrate=2000 --put AudioBitrate=128 --broadcast " +
                                     std::to_string(kSeconds) + " > " + castctlLog + " 2>/dev/null",
                                 kLimitSeconds);
  runs[1].pid = benchsupport::SpawnBounded(
      "ffmpeg -nostdin -v error -re -f lavfi -i testsrc2=size=1280x720:rate=30 -re -f lavfi -i sine -t " +
          std::to_string(kSeconds) + " -c:v libx264 -preset " + kPreset + " -b:v 2M -c:a aac -b:a 128k -f flv " +
          server.Url() + "/peer",
      kLimitSeconds);
  for (benchsupport::ChildRun& run : runs) benchsupport::Reap(&run);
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
