/*
 * Exchanges video with the ffmpeg and ffprobe command-line tools and compares the pictures that
 * come back. Raw pictures travel through headerless files: a command writes one, ReadAll loads it,
 * and Split cuts it at the size FrameBytes works out, so format and dimensions must match what the
 * tool wrote. Probing and error checks parse or return the tools' text output instead.
 * Intermediate files have fixed names and are overwritten, so calls that overlap in time need
 * separate folders.
 */
#include "encoded_media.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "support/temp_dir.h"

namespace encodertest {
namespace {

std::string Quoted(const std::filesystem::path& file) { return "'" + file.string() + "'"; }

// A file that cannot be opened reads as empty, which Split turns into no frames.
std::vector<BYTE> ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

std::vector<RawFrame> Split(const std::vector<BYTE>& bytes, size_t frameBytes) {
  std::vector<RawFrame> frames;
  // A trailing partial picture is left out: 1000 bytes at 384 a frame give two frames. The zero
  // check keeps the loop from running forever.
  for (size_t at = 0; frameBytes > 0 && at + frameBytes <= bytes.size(); at += frameBytes) {
    frames.emplace_back(bytes.begin() + at, bytes.begin() + at + frameBytes);
  }
  return frames;
}

// Bytes of one picture of a raw format ffmpeg names (4:2:0 chroma rounds odd sizes up).
size_t FrameBytes(const std::string& pixelFormat, int width, int height) {
  if (pixelFormat == "yuv420p" || pixelFormat == "nv12") {
    // For 5x3 this is 15 luma bytes plus two chroma planes of 3x2, 27 in all; nv12 interleaves the
    // chroma but needs the same total.
    return static_cast<size_t>(width) * height + 2 * static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
  }
  static const std::map<std::string, int> kBytesPerPixel = {
      {"yuyv422", 2}, {"uyvy422", 2}, {"bgr24", 3}, {"bgra", 4}, {"bgr0", 4}};
  // A format outside the table makes at() throw std::out_of_range.
  return static_cast<size_t>(width) * height * kBytesPerPixel.at(pixelFormat);
}

std::string Size(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

}  // namespace

void WriteFile(const std::filesystem::path& file, const std::vector<BYTE>& bytes) {
  // The temporary stream closes at the end of this statement, so the data is on file before a
  // command opens it.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<RawFrame> TestsrcFrames(const std::filesystem::path& folder, const std::string& pixelFormat, int width,
                                    int height, int count, const std::string& rate) {
  const auto file = folder / ("testsrc." + pixelFormat);
  orvatest::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + Size(width, height) +
                       ":rate=" + rate + " -frames:v " + std::to_string(count) + " -pix_fmt " + pixelFormat +
                       " -f rawvideo " + Quoted(file));
  return Split(ReadAll(file), FrameBytes(pixelFormat, width, height));
}

std::vector<RawFrame> ConvertFrames(const std::filesystem::path& folder, const std::vector<RawFrame>& frames,
                                    const std::string& from, const std::string& to, int width, int height) {
  // The differing prefixes keep input and output apart even when both formats are the same.
  const auto in = folder / ("convert-in." + from);
  const auto out = folder / ("convert-out." + to);
  std::vector<BYTE> all;
  for (const RawFrame& frame : frames) all.insert(all.end(), frame.begin(), frame.end());
  WriteFile(in, all);
  // Options before -i describe the input, which has no header to tell its format or size; those
  // after it describe the output.
  orvatest::RunCommand("ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt " + from + " -s " + Size(width, height) +
                       " -i " + Quoted(in) + " -pix_fmt " + to + " -f rawvideo " + Quoted(out));
  return Split(ReadAll(out), FrameBytes(to, width, height));
}

std::vector<RawFrame> DecodeFrames(const std::filesystem::path& file, int width, int height) {
  const auto out = file.string() + ".yuv";
  orvatest::RunCommand("ffmpeg -nostdin -v error -y -i " + Quoted(file) + " -pix_fmt yuv420p -f rawvideo " +
                       Quoted(out));
  return Split(ReadAll(out), FrameBytes("yuv420p", width, height));
}

// One stride serves the whole buffer, so this suits packed formats, not planar ones; rowBytes must
// not be zero.
RawFrame Flipped(const RawFrame& frame, int rowBytes) {
  RawFrame flipped(frame.size());
  const size_t rows = frame.size() / rowBytes;
  for (size_t y = 0; y < rows; ++y) {
    std::copy_n(frame.begin() + y * rowBytes, rowBytes, flipped.begin() + (rows - 1 - y) * rowBytes);
  }
  return flipped;
}

VideoProbe ProbeVideo(const std::filesystem::path& file) {
  VideoProbe probe;
  // -count_frames makes ffprobe decode the stream, which is what fills nb_read_frames. The output
  // is one key=value pair per line.
  std::istringstream stream(orvatest::RunCommandOutput(
      "timeout -k 5 60 ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=codec_name,profile,level,width,height,r_frame_rate,nb_read_frames -of default=nw=1 " +
      Quoted(file)));
  for (std::string line; std::getline(stream, line);) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    // ffprobe prints N/A for a value it does not know, and std::stoi would throw on that.
    const auto number = [&] { return value.empty() || value == "N/A" ? 0 : std::stoi(value); };
    if (key == "codec_name") probe.codec = value;
    if (key == "profile") probe.profile = value;
    if (key == "level") probe.level = number();
    if (key == "width") probe.width = number();
    if (key == "height") probe.height = number();
    if (key == "r_frame_rate") probe.frameRate = value;
    if (key == "nb_read_frames") probe.frames = number();
  }
  // With p=0 the csv writer omits the section name, leaving the packet size at the start of each
  // line.
  std::istringstream packets(orvatest::RunCommandOutput(
      "timeout -k 5 60 ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 " + Quoted(file)));
  for (std::string line; std::getline(packets, line);) {
    if (!line.empty()) probe.packetSizes.push_back(std::stoi(line));
  }
  return probe;
}

std::string DecodeErrors(const std::filesystem::path& file) {
  // The null muxer discards the pictures, and 2>&1 brings the error text into the captured output.
  return orvatest::RunCommandOutput("timeout -k 5 60 ffmpeg -nostdin -v error -i " + Quoted(file) + " -f null - 2>&1");
}

double AveragePsnr(const std::vector<RawFrame>& a, const std::vector<RawFrame>& b) {
  // Differing counts, or no frames, score 0, so a lost picture cannot pass as good quality.
  if (a.size() != b.size() || a.empty()) return 0;
  double total = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) return 0;
    double sum = 0;
    for (size_t k = 0; k < a[i].size(); ++k) {
      const double d = static_cast<double>(a[i][k]) - b[i][k];
      sum += d * d;
    }
    // Identical frames would divide by zero, so they count as 100 dB. A frame with every byte off
    // by one scores about 48.13 dB, and the result averages these per-frame values rather than
    // pooling the error.
    total += sum == 0 ? 100 : 10 * std::log10(255.0 * 255.0 / (sum / a[i].size()));
  }
  return total / a.size();
}

}  // namespace encodertest
