/*
 * Makes test clips with ffmpeg and reads facts about them back with ffprobe, giving tests figures
 * to compare with that come from outside the code under test. Each command runs under a time
 * limit.
 */
#include "clip_fixture.h"

#include <cstdio>
#include <sstream>

#include "support/temp_dir.h"

namespace orvatest {

bool MakeClip(const std::string& ffmpegArguments, const std::filesystem::path& output) {
  return RunCommand("timeout -k 5 60 ffmpeg -nostdin -v error -y " + ffmpegArguments + " '" + output.string() + "'") == 0;
}

std::map<int, int> ProbePacketCounts(const std::filesystem::path& file) {
  const std::string text = RunCommandOutput(
      "timeout -k 5 60 ffprobe -v error -count_packets -show_entries stream=index,nb_read_packets "
      "-of compact=p=0:nk=1 '" + file.string() + "'");
  std::map<int, int> counts;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    int index = 0;
    int packets = 0;
    // A line such as "0|50" means stream 0 with 50 packets; lines that do not hold two numbers are
    // skipped.
    if (std::sscanf(line.c_str(), "%d|%d", &index, &packets) == 2) counts[index] = packets;
  }
  return counts;
}

std::vector<double> ProbeReorderOffsetsMs(const std::filesystem::path& file, int stream) {
  const std::string text = RunCommandOutput("timeout -k 5 60 ffprobe -v error -select_streams " +
                                            std::to_string(stream) +
                                            " -show_entries packet=pts_time,dts_time -of compact=p=0:nk=1 '" +
                                            file.string() + "'");
  std::vector<double> offsets;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    double pts = 0;
    double dts = 0;
    // A packet shown at 0.08 s and decoded at 0 s gives 80 ms. Packets lacking either time do not
    // parse and are left out, so the list can be shorter than the stream.
    if (std::sscanf(line.c_str(), "%lf|%lf", &pts, &dts) == 2) offsets.push_back((pts - dts) * 1000.0);
  }
  return offsets;
}

}  // namespace orvatest
