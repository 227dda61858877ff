// The clips the TS writer's runs read, made by ffmpeg once per test program
// with real encoders' defaults: H.264 from libx264 (3 B pictures with the
// B pyramid) at 29.97 frames/s with AAC (encoder priming) that starts 0.5 s
// after the video, and MPEG-2 video with MP2 audio.
#pragma once

#include <filesystem>
#include <string>

namespace tse2e {

enum class ClipKind { kH264Aac, kMpeg2Mp2 };

inline constexpr double kClipSeconds = 4.0;

// The clip's path; an empty path when ffmpeg could not make it.
std::filesystem::path Clip(ClipKind kind);
// A folder of the test program's own, removed at its end.
const std::filesystem::path& ScratchDir();

}  // namespace tse2e
