// Media clips made by ffmpeg at test time, and what ffprobe counts in them.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace orvatest {

// Runs ffmpeg with the arguments (inputs, codecs, options; the output path is
// appended); false when it failed.
bool MakeClip(const std::string& ffmpegArguments, const std::filesystem::path& output);
// Packets per stream index as `ffprobe -count_packets` reports them.
std::map<int, int> ProbePacketCounts(const std::filesystem::path& file);
// Presentation minus decode time (ms) of each packet of one stream, in file order.
std::vector<double> ProbeReorderOffsetsMs(const std::filesystem::path& file, int stream);

}  // namespace orvatest
