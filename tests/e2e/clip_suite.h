// The clip every RTMP run publishes: H.264 at 50 fps with x264's B pyramid
// (-bf 3) and AAC, made by ffmpeg once per test program, and its probe.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "media_probe.h"
#include "support/temp_dir.h"

namespace e2e {

class ClipSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override { ASSERT_FALSE(clip_probe_.empty()) << "the clip could not be made"; }

  static std::string Clip() { return (clips_->path() / "clip.mp4").string(); }
  static std::filesystem::path Dir() { return clips_->path(); }
  // ffmpeg's arguments for a clip of that many seconds, made like the suite's clip.
  static std::string ClipArguments(int seconds);

  static constexpr double kFrameSeconds = 0.02;  // 50 frames per second
  static std::unique_ptr<orvatest::TempDir> clips_;
  static std::map<std::string, StreamProbe> clip_probe_;
};

}  // namespace e2e
