/*
 * Makes the suite's clip in a temporary directory before its first test, probes it, and drops both
 * after the last. If the clip cannot be made the probe stays empty, which fails each test in
 * SetUp.
 */
#include "clip_suite.h"

namespace e2e {

std::unique_ptr<orvatest::TempDir> ClipSuite::clips_;
std::map<std::string, StreamProbe> ClipSuite::clip_probe_;

void ClipSuite::SetUpTestSuite() {
  clips_ = std::make_unique<orvatest::TempDir>("orva-e2e-clip");
  const bool made = MakeClip(ClipArguments(3), clips_->path() / "clip.mp4");
  if (made) clip_probe_ = ProbeMedia(clips_->path() / "clip.mp4");
}

std::string ClipSuite::ClipArguments(int seconds) {
  // At 50 fps, -g 100 puts key frames at most two seconds apart.
  return "-f lavfi -i testsrc=size=320x240:rate=50 -f lavfi -i sine=frequency=440:sample_rate=48000 -t " +
         std::to_string(seconds) + " -c:v libx264 -pix_fmt yuv420p -bf 3 -g 100 -c:a aac -b:a 96k";
}

void ClipSuite::TearDownTestSuite() {
  clip_probe_.clear();
  clips_.reset();
}

}  // namespace e2e
