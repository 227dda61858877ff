/*
 * Measures a recording by running ffprobe or ffmpeg on it and parsing the text they print. Each
 * function builds one shell command around the quoted path, takes its whole output and picks out
 * the numbers or the name it needs; nothing is kept between calls. A failed command is not
 * reported as such: without usable output the result is a span of -1, an empty string, 0 or an
 * empty list, so a test has to check for those values.
 */
#include "recording_probe.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "support/temp_dir.h"

namespace enginetest {
namespace {

// Single quotes keep spaces and characters such as $ literal for the shell. The path itself must
// not contain a single quote.
std::string Quoted(const std::filesystem::path& file) { return "'" + file.string() + "'"; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The number after `key` in `line`, or -1.
double NumberAfter(const std::string& line, const std::string& key) {
  // atof stops at the first character that is no part of a number, so text after the number does
  // no harm. A key followed by no number gives 0, not -1.
  const std::size_t at = line.find(key);
  return at == std::string::npos ? -1 : std::atof(line.c_str() + at + key.size());
}

}  // namespace

Span PacketSpan(const std::filesystem::path& file, const char* stream) {
  Span span;
  for (const std::string& line :
       Lines(orvatest::RunCommandOutput(std::string("ffprobe -v error -select_streams ") + stream +
                                        " -show_entries packet=pts_time -of csv=p=0 " + Quoted(file)))) {
    // Packets without a time are printed as N/A and skipped here. The cast keeps isdigit defined
    // for bytes above 127.
    if (line.empty() || !(std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '-')) continue;
    const double time = std::atof(line.c_str());
    // Packets come in decoding order, so with B-frames the times can step back. Times of 0, 0.12
    // and 0.04 give first 0 and last 0.12.
    if (span.first < 0 || time < span.first) span.first = time;
    span.last = std::max(span.last, time);
  }
  return span;
}

std::string Codec(const std::filesystem::path& file, const char* stream) {
  const std::string out = orvatest::RunCommandOutput(std::string("ffprobe -v error -select_streams ") + stream +
                                                     " -show_entries stream=codec_name -of csv=p=0 " + Quoted(file));
  return out.substr(0, out.find_first_of(",\n"));
}

int H264Level(const std::filesystem::path& file) {
  return std::atoi(orvatest::RunCommandOutput("ffprobe -v error -select_streams v:0 -show_entries stream=level -of "
                                              "csv=p=0 " +
                                              Quoted(file))
                       .c_str());
}

// Both read with the stamps as the file has them (-copyts), so video and
// audio times compare.
std::vector<double> FlashTimes(const std::filesystem::path& file) {
  const std::vector<std::string> lines = Lines(orvatest::RunCommandOutput(
      "ffmpeg -v error -nostdin -copyts -i " + Quoted(file) +
      " -map 0:v:0 -vf signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=- -f null - 2>/dev/null"));
  std::vector<double> flashes;
  double time = -1;
  // Starting as dark makes a recording whose very first frame is white count as a flash.
  bool wasDark = true;
  for (const std::string& line : lines) {
    // The filter prints two lines a frame, first one with frame: and pts_time:, then one with the
    // YAVG value. The time is remembered here until the brightness line that belongs to it.
    if (const double t = NumberAfter(line, "pts_time:"); line.rfind("frame:", 0) == 0) time = t;
    const double luma = NumberAfter(line, "YAVG=");
    if (luma < 0) continue;
    const bool white = luma > 128;
    // Only the change from dark to white counts: brightness 16, 235, 235, 16, 235 gives flashes at
    // the second and the fifth frame.
    if (white && wasDark && time >= 0) flashes.push_back(time);
    wasDark = !white;
  }
  return flashes;
}

std::vector<double> BeepTimes(const std::filesystem::path& file) {
  std::vector<double> beeps;
  // silencedetect reports through ffmpeg's log on stderr, hence the 2>&1 and no lowered log level.
  // Gaps shorter than 0.3 s are not reported, so beeps closer together than that appear as one.
  for (const std::string& line :
       Lines(orvatest::RunCommandOutput("ffmpeg -nostdin -hide_banner -copyts -i " + Quoted(file) +
                                        " -map 0:a:0 -af silencedetect=noise=-30dB:d=0.3 -f null - 2>&1"))) {
    if (const double time = NumberAfter(line, "silence_end: "); time >= 0) beeps.push_back(time);
  }
  return beeps;
}

}  // namespace enginetest
