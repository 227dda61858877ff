// CPU and wall time of the MPEG splitter against libavformat on the same file,
// in the same run: a 60 s 8 Mbit/s H.264 + AAC transport stream, then
//  - the graph: File Source (Async) -> mpgreader -> a null renderer per pin,
//    no clock (demultiplexing, AAC and H.264 reframing, delivery);
//  - libavformat's av_read_frame over the same file in-process, every packet read.
// Target: CPU at most 1.5. Rounds alternate; the best of each side gives the ratios.
#include <algorithm>
#include <cstdio>
#include <string>

#include "bench/support/cpu_time.h"
#include "bench/support/splitter_graph.h"
#include "com/cocreate.h"
#include "core/plugins/splitters/mpgreader/mpeg_splitter_filter.h"
#include "dshow/filters/platform_filters.h"
#include "support/temp_dir.h"
#include "support/video_test_filters.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

constexpr int kRounds = 3;

bool RunGraph(const std::filesystem::path& path, int* pins) {
  HRESULT hr = S_OK;
  return benchsupport::RunSplitterToNullRenderers(path, new CMpegSplitterFilter(nullptr, &hr), pins);
}

bool RunLibavformat(const std::filesystem::path& path, long* packets) {
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return false;
  if (avformat_find_stream_info(context, nullptr) < 0) return false;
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
  orvatest::TempDir dir("orva-bench-mpgreader");
  const auto clip = dir / "clip.ts";
  std::printf("Making a 60 s 8 Mbit/s H.264 + AAC transport stream with x264 ...\n");
  const std::string command =
      "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=60,noise=alls=30:allf=t "
      "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 -c:v libx264 -preset ultrafast "
      "-b:v 8M -minrate 8M -maxrate 8M -bufsize 4M -bf 3 -g 50 -pix_fmt yuv420p -c:a aac -b:a 128k -f mpegts '" +
      clip.string() + "' </dev/null";
  if (orvatest::RunCommand(command) != 0) {
    std::fprintf(stderr, "ffmpeg could not make the clip\n");
    return 1;
  }
  int pins = 0;
  long packets = 0;
  benchsupport::Timing graph;
  benchsupport::Timing library;
  for (int round = 0; round < kRounds; ++round) {
    const benchsupport::Timing g = benchsupport::Best(1, [&] { return RunGraph(clip, &pins); });
    const benchsupport::Timing l = benchsupport::Best(1, [&] { return RunLibavformat(clip, &packets); });
    graph.cpu = std::min(graph.cpu, g.cpu);
    graph.wall = std::min(graph.wall, g.wall);
    library.cpu = std::min(library.cpu, l.cpu);
    library.wall = std::min(library.wall, l.wall);
  }
  std::printf("file: %.1f MB, graph pins %d, libavformat packets %ld\n",
              static_cast<double>(std::filesystem::file_size(clip)) / 1e6, pins, packets);
  std::printf("graph:       CPU %.3f s, wall %.3f s\n", graph.cpu, graph.wall);
  std::printf("libavformat: CPU %.3f s, wall %.3f s\n", library.cpu, library.wall);
  std::printf("ratio: CPU %.3f (target <= 1.5), wall %.3f\n", graph.cpu / library.cpu, graph.wall / library.wall);
  return pins == 2 ? 0 : 1;
}
