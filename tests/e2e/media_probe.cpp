/*
 * Examines media files by running ffprobe and ffmpeg through the shell, each under a time limit,
 * and reading their text output. ProbeMedia runs ffprobe twice: the first pass describes the
 * streams, the second lists packet times, and the stream index from the first assigns each packet
 * to its kind. The time lists it fills are what NotIncreasing and Span take.
 */
#include "media_probe.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "support/temp_dir.h"

namespace e2e {
namespace {

// Lets spaces through the shell; the path itself must hold no single quote.
std::string Quoted(const std::filesystem::path& file) { return "'" + file.string() + "'"; }

// key=value lines of ffprobe's default output, one map per [STREAM] section.
std::vector<std::map<std::string, std::string>> StreamSections(const std::string& text) {
  std::vector<std::map<std::string, std::string>> sections;
  std::istringstream lines(text);
  std::string line;
  // "[STREAM]", "index=0", "codec_type=video" become one map with two entries. Lines before the
  // first section are dropped, and "[/STREAM]" is skipped for having no '='.
  while (std::getline(lines, line)) {
    if (line == "[STREAM]") {
      sections.emplace_back();
    } else if (const std::size_t equals = line.find('='); equals != std::string::npos && !sections.empty()) {
      sections.back()[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  return sections;
}

// 0 stands for a missing key, such as an audio stream's width, and for text that is no number,
// such as "N/A".
int Number(const std::map<std::string, std::string>& section, const std::string& key) {
  const auto found = section.find(key);
  if (found == section.end()) return 0;
  try {
    return std::stoi(found->second);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

std::map<std::string, StreamProbe> ProbeMedia(const std::filesystem::path& file) {
  const std::string streams = orvatest::RunCommandOutput(
      "timeout -k 5 60 ffprobe -v error -count_frames -show_entries "
      "stream=index,codec_type,codec_name,width,height,nb_read_frames " +
      Quoted(file));
  std::map<std::string, StreamProbe> probes;
  std::map<int, std::string> kindOfIndex;
  for (const auto& section : StreamSections(streams)) {
    const std::string kind = section.count("codec_type") ? section.at("codec_type") : "";
    // Keyed by kind, so two streams of one kind share an entry: the later one's figures replace
    // the earlier one's, and the times of both are appended.
    StreamProbe& probe = probes[kind];
    probe.codec = section.count("codec_name") ? section.at("codec_name") : "";
    probe.width = Number(section, "width");
    probe.height = Number(section, "height");
    probe.frames = Number(section, "nb_read_frames");
    kindOfIndex[Number(section, "index")] = kind;
  }
  const std::string packets = orvatest::RunCommandOutput(
      "timeout -k 5 60 ffprobe -v error -show_entries packet=stream_index,pts_time,dts_time -of csv=p=0 " +
      Quoted(file));
  std::istringstream lines(packets);
  std::string line;
  while (std::getline(lines, line)) {
    int index = 0;
    double presentation = 0;
    double decode = 0;
    // "0,0.080000,0.040000" is stream 0, presented at 0.08 and decoded at 0.04. A packet lacking
    // either time is left out of both lists, which keeps them equally long.
    if (std::sscanf(line.c_str(), "%d,%lf,%lf", &index, &presentation, &decode) == 3 && kindOfIndex.count(index)) {
      probes[kindOfIndex[index]].presentationTimes.push_back(presentation);
      probes[kindOfIndex[index]].decodeTimes.push_back(decode);
    }
  }
  return probes;
}

std::string NotIncreasing(const std::vector<double>& times) {
  // Equal times count as a failure too: {0, 0.04, 0.04} reports packet 2 of 3. Fewer than two
  // times always pass.
  for (std::size_t i = 1; i < times.size(); ++i) {
    if (times[i] > times[i - 1]) continue;
    return "packet " + std::to_string(i) + " of " + std::to_string(times.size()) + ": " + std::to_string(times[i]) +
           " after " + std::to_string(times[i - 1]);
  }
  return {};
}

double Span(const std::vector<double>& times) {
  if (times.empty()) return 0;
  // Not last minus first, since B-frames put presentation times out of file order: {0, 0.12, 0.04}
  // spans 0.12.
  const auto [earliest, latest] = std::minmax_element(times.begin(), times.end());
  return *latest - *earliest;
}

std::string DecodeErrors(const std::filesystem::path& file) {
  return orvatest::RunCommandOutput("timeout -k 5 60 ffmpeg -nostdin -v error -i " + Quoted(file) + " -f null - 2>&1");
}

bool MakeClip(const std::string& ffmpegArguments, const std::filesystem::path& output) {
  return orvatest::RunCommand("timeout -k 5 120 ffmpeg -nostdin -v error -y " + ffmpegArguments + " " +
                              Quoted(output)) == 0;
}

}  // namespace e2e
