// CPU and wall time of avcunpack against libavcodec on the same packets, in
// the same run: a 30 s 1080p High clip (x264's defaults: 3 B-frames,
// B-pyramid) read into memory, then
//  - the graph: a memory source of the clip's length-prefixed packets ->
//    avcunpack (I420 out) -> null renderer, no clock;
//  - libavcodec's h264 decoder in-process on the same packets with the same
//    frame threads, every frame received.
// The ratio is what the graph, the control and the copy into the output
// sample cost (target: CPU at most 1.15). Rounds alternate; the best of each
// side gives the ratios.
#include <algorithm>
#include <cstdio>
#include <thread>

#include "bench/support/cpu_time.h"
#include "bench/support/null_renderer_graph.h"
#include "com/cocreate.h"
#include "core/plugins/decoders/avcunpack/h264_decoder.h"
#include "dshow/filters/platform_filters.h"
#include "h264_clips.h"
#include "support/temp_dir.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

constexpr int kRounds = 3;

// The decoder's thread count for ThreadingMode 0: one per processor, at most 8.
int Threads() { return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8); }

bool RunGraph(const avctest::Packets& packets, const CMediaType& type, size_t* frames) {
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> decoder(static_cast<CH264Decoder*>(CH264Decoder::CreateInstance(nullptr, &hr)));
  const CMediaType i420 = videotest::VideoType(MEDIASUBTYPE_I420, packets.width, packets.height);
  LONGLONG rendered = 0;
  const bool ran = benchsupport::RunToNullRenderer(decoder, type, packets.frames, &i420, &rendered);
  *frames = static_cast<size_t>(rendered);
  return ran;
}

bool RunLibavcodec(const avctest::Packets& packets, size_t* frames) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->thread_count = Threads();
  context->thread_type = FF_THREAD_FRAME;
  context->extradata = static_cast<uint8_t*>(av_mallocz(packets.avcC.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::copy(packets.avcC.begin(), packets.avcC.end(), context->extradata);
  context->extradata_size = static_cast<int>(packets.avcC.size());
  if (avcodec_open2(context, codec, nullptr) < 0) return false;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  *frames = 0;
  auto receive = [&] {
    while (avcodec_receive_frame(context, frame) == 0) {
      ++*frames;
      av_frame_unref(frame);
    }
  };
  for (const videotest::Frame& unit : packets.frames) {
    packet->data = const_cast<uint8_t*>(unit.bytes.data());
    packet->size = static_cast<int>(unit.bytes.size());
    packet->pts = unit.start;
    avcodec_send_packet(context, packet);
    receive();
  }
  avcodec_send_packet(context, nullptr);
  receive();
  av_frame_free(&frame);
  packet->data = nullptr;
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return true;
}

}  // namespace

int main() {
  orvatest::TempDir dir("orva-bench-avcunpack");
  const auto clip = dir / "clip.mp4";
  std::printf("Making a 30 s 1080p25 High clip with x264 ...\n");
  if (!avctest::MakeClip("-f lavfi -i testsrc2=size=1920x1080:rate=25 -t 30 -c:v libx264 -profile:v high "
                         "-preset veryfast -b:v 8M",
                         clip)) {
    std::fprintf(stderr, "ffmpeg could not make the clip\n");
    return 1;
  }
  const avctest::Packets packets = avctest::ReadPackets(clip);
  const CMediaType type = avctest::Avc1Type(packets);
  size_t graphFrames = 0;
  size_t libraryFrames = 0;
  const auto [graph, library] = benchsupport::BestInTurns(
      kRounds, [&] { return RunGraph(packets, type, &graphFrames); },
      [&] { return RunLibavcodec(packets, &libraryFrames); });
  std::printf("frames: graph %zu, libavcodec %zu (packets %zu), %d threads\n", graphFrames, libraryFrames,
              packets.frames.size(), Threads());
  std::printf("graph:      CPU %.2f s, wall %.2f s\n", graph.cpu, graph.wall);
  std::printf("libavcodec: CPU %.2f s, wall %.2f s\n", library.cpu, library.wall);
  std::printf("ratio: CPU %.3f (target <= 1.15), wall %.3f\n", graph.cpu / library.cpu, graph.wall / library.wall);
  return graphFrames == libraryFrames ? 0 : 1;
}
