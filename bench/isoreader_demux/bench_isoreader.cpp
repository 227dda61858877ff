// CPU and wall time of the MP4 splitter against libavformat on the same
// file, in the same run: a 60 s 1080p H.264 + AAC MP4 made by ffmpeg, then
//  - the graph: File Source (Async) -> isoreader -> a null renderer per
//    pin, no clock, demultiplexed as fast as it goes;
//  - av_read_frame over the same file in-process, every packet read.
// Target: CPU at most 1.5. Rounds alternate; the best of each side gives
// the ratios.
#include <algorithm>
#include <cstdio>
#include <string>

#include "bench/support/cpu_time.h"
#include "bench/support/splitter_graph.h"
#include "com/cocreate.h"
#include "core/plugins/decoders/support/video_test_filters.h"
#include "core/plugins/splitters/isoreader/mp4_splitter_filter.h"
#include "dshow/filters/platform_filters.h"
#include "support/temp_dir.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

constexpr int kRounds = 3;

bool RunGraph(const std::string& path) {
  HRESULT hr = S_OK;
  int outputs = 0;
  return benchsupport::RunSplitterToNullRenderers(path, new CMP4SplitterFilter(nullptr, &hr), &outputs);
}

bool RunLibavformat(const std::string& path, std::size_t* packets) {
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return false;
  AVPacket* packet = av_packet_alloc();
  *packets = 0;
  while (av_read_frame(context, packet) >= 0) {
    ++*packets;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&context);
  return true;
}

}  // namespace

int main() {
  orvatest::TempDir dir("orva-bench-isoreader");
  const std::string clip = (dir / "clip.mp4").string();
  std::printf("Making a 60 s 1080p25 H.264 + AAC clip ...\n");
  const std::string command =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i sine=sample_rate=48000 "
      "-t 60 -c:v libx264 -preset ultrafast -b:v 8M -c:a aac '" +
      clip + "'";
  if (orvatest::RunCommand(command) != 0) {
    std::fprintf(stderr, "ffmpeg could not make the clip\n");
    return 1;
  }
  std::size_t packets = 0;
  benchsupport::Timing graph;
  benchsupport::Timing library;
  for (int round = 0; round < kRounds; ++round) {
    const benchsupport::Timing g = benchsupport::Best(1, [&] { return RunGraph(clip); });
    const benchsupport::Timing l = benchsupport::Best(1, [&] { return RunLibavformat(clip, &packets); });
    graph.cpu = std::min(graph.cpu, g.cpu);
    graph.wall = std::min(graph.wall, g.wall);
    library.cpu = std::min(library.cpu, l.cpu);
    library.wall = std::min(library.wall, l.wall);
  }
  std::printf("packets: %zu\n", packets);
  std::printf("graph:       CPU %.3f s, wall %.3f s\n", graph.cpu, graph.wall);
  std::printf("libavformat: CPU %.3f s, wall %.3f s\n", library.cpu, library.wall);
  std::printf("ratio: CPU %.3f (target <= 1.5), wall %.3f\n", graph.cpu / library.cpu, graph.wall / library.wall);
  return 0;
}
