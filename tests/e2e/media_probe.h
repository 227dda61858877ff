// What ffprobe finds in a clip or a recording, per kind of stream ("video",
// "audio"): codec, picture size, decoded frames and packet decode times.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace e2e {

struct StreamProbe {
  std::string codec;
  int width = 0;
  int height = 0;
  int frames = 0;                         // ffprobe -count_frames
  std::vector<double> decodeTimes;        // seconds, one per packet, in file order (so also the packet count)
  std::vector<double> presentationTimes;  // seconds, one per packet, in file order
};

std::map<std::string, StreamProbe> ProbeMedia(const std::filesystem::path& file);
// Empty when every time is later than the one before, else where it is not
// ("packet 12 of 80: 0.48 after 0.52").
std::string NotIncreasing(const std::vector<double>& times);
// Latest minus earliest time; 0 without packets.
double Span(const std::vector<double>& times);
// What `ffmpeg -v error` reports while decoding the whole file (empty: clean).
std::string DecodeErrors(const std::filesystem::path& file);

// ffmpeg with the arguments, writing `output`; false when it failed.
bool MakeClip(const std::string& ffmpegArguments, const std::filesystem::path& output);

}  // namespace e2e
