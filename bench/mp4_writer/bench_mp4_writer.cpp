// Throughput of the MP4 box writer against `ffmpeg -i src -c copy out.mp4` on
// the same H.264 (B-frames) + AAC clip in the same run. Both read the source
// transport stream and write an MP4 file: ours demuxes with libavformat and
// writes every access unit through the box writer. Each side runs several
// rounds, alternating; the medians give the ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/core/plugins/isowriter/box/e2e_support.h"

namespace {

constexpr int kRounds = 5;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  orvatest::TempDir dir("mp4bench");
  const std::string source =
      e2e::MakeClip(dir, "source.ts",
                    "-f lavfi -i testsrc2=size=1280x720:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 "
                    "-t 30 -c:v libx264 -preset ultrafast -bf 2 -g 60 -b:v 8M -c:a aac -b:a 128k");
  if (source.empty()) {
    std::fprintf(stderr, "bench_mp4_writer: ffmpeg could not make the source clip\n");
    return 1;
  }
  const std::string ours = (dir / "ours.mp4").string();
  const std::string theirs = (dir / "ffmpeg.mp4").string();
  const std::string copyCommand = "ffmpeg -nostdin -v error -y -i '" + source + "' -c copy '" + theirs + "'";

  std::vector<double> oursSeconds;
  std::vector<double> writeOnlySeconds;
  std::vector<double> ffmpegSeconds;
  for (int round = 0; round < kRounds; ++round) {
    Clock::time_point start = Clock::now();
    const e2e::Clip clip = e2e::Demux(source);
    const double demux = Seconds(start);
    start = Clock::now();
    if (!e2e::WriteClip(clip, ours, {})) {
      std::fprintf(stderr, "bench_mp4_writer: the box writer failed\n");
      return 1;
    }
    writeOnlySeconds.push_back(Seconds(start));
    oursSeconds.push_back(demux + writeOnlySeconds.back());

    start = Clock::now();
    if (orvatest::RunCommand(copyCommand) != 0) {
      std::fprintf(stderr, "bench_mp4_writer: %s failed\n", copyCommand.c_str());
      return 1;
    }
    ffmpegSeconds.push_back(Seconds(start));
  }

  const double megabytes = std::filesystem::file_size(source) / 1e6;
  const double oursRate = megabytes / Median(oursSeconds);
  const double ffmpegRate = megabytes / Median(ffmpegSeconds);
  std::printf("mp4_writer: %.1f MB of H.264+AAC, median of %d rounds\n", megabytes, kRounds);
  std::printf("  box writer (demux + write): %8.1f MB/s  (write alone %.1f MB/s)\n", oursRate,
              megabytes / Median(writeOnlySeconds));
  std::printf("  ffmpeg -c copy:             %8.1f MB/s\n", ffmpegRate);
  std::printf("  throughput ratio box writer / ffmpeg: %.2f (target: at least 1.00)\n", oursRate / ffmpegRate);
  return 0;
}
