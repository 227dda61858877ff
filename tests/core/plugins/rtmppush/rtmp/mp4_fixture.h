// A small H.264/AAC clip made by ffmpeg at test time and read with
// libavformat: the AVC decoder configuration record and the length-prefixed
// pictures, the AudioSpecificConfig and the raw AAC frames, with times in ms
// shifted so the earliest decode time is 0.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "winbase/types.h"

namespace rtmptest {

struct ClipUnit {
  std::vector<BYTE> data;
  LONGLONG dts = 0;
  LONGLONG pts = 0;
  bool key = false;
};

struct ClipTrack {
  std::vector<BYTE> configuration;  // avcC, or the AudioSpecificConfig
  std::vector<ClipUnit> units;
  int width = 0;
  int height = 0;
  int sampleRate = 0;
  int channels = 0;
};

struct Clip {
  ClipTrack video;
  ClipTrack audio;
};

// Makes `path` with ffmpeg: 2 s of 320x240 at 25 fps (libx264, no B-frames)
// and a 48 kHz tone (AAC). False with the reason when it fails.
bool MakeClip(const std::filesystem::path& path, std::string* error);
bool ReadClip(const std::filesystem::path& path, Clip* clip, std::string* error);

}  // namespace rtmptest
