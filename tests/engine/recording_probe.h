// What ffprobe and ffmpeg read of a recording, for the engine's end-to-end
// tests: the codecs, each stream's packets and start, the H.264 level, and
// the synthetic devices' sync marks (white frames and beeps, on the
// recording's own timeline).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace enginetest {

// The first and last packet times of a stream ("v" or "a"; FLV recordings
// carry no stream durations, so every format is measured by its packets).
struct Span {
  double first = -1;
  double last = -1;
  double Length() const { return last - first; }
};
Span PacketSpan(const std::filesystem::path& file, const char* stream);

std::string Codec(const std::filesystem::path& file, const char* stream);
// The first video stream's level_idc (31 for level 3.1); 0 when none.
int H264Level(const std::filesystem::path& file);

// The times (s) of the frames that are white after a dark one.
std::vector<double> FlashTimes(const std::filesystem::path& file);
// The times (s) at which the audio becomes loud after a silence.
std::vector<double> BeepTimes(const std::filesystem::path& file);

}  // namespace enginetest
