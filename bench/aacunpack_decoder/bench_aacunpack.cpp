// CPU and wall time of aacunpack against libavcodec plus libswresample on the
// same packets, in the same run: 10 minutes of stereo AAC at 128 kbit/s
// (ffmpeg's encoder) read into memory, then
//  - the graph: a memory source of the raw access units (with the
//    AudioSpecificConfig) -> aacunpack -> null renderer, no clock;
//  - libavcodec's aac decoder in-process on the same packets, every frame
//    converted to interleaved 16-bit PCM by libswresample.
// The ratio is what the graph, the buffering and the copy into the output
// sample cost (target: CPU at most 1.3). Rounds alternate; the best of each
// side gives the ratios.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "aac_fixture.h"
#include "bench/support/cpu_time.h"
#include "bench/support/null_renderer_graph.h"
#include "core/plugins/decoders/aacunpack/aac_audio_decoder.h"
#include "support/temp_dir.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace {

constexpr int kRounds = 3;

bool RunGraph(const aactest::RawPackets& packets, LONGLONG* frames) {
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> decoder(static_cast<CAACAudioDecoder*>(CAACAudioDecoder::CreateInstance(nullptr, &hr)));
  const CMediaType type = aactest::AacType(packets.rate, packets.channels, packets.config, MEDIASUBTYPE_MP4A_LOWER);
  return benchsupport::RunToNullRenderer(decoder, type, packets.frames, nullptr, frames);
}

bool RunLibraries(const aactest::RawPackets& packets, LONGLONG* frames) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->extradata = static_cast<uint8_t*>(av_mallocz(packets.config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::copy(packets.config.begin(), packets.config.end(), context->extradata);
  context->extradata_size = static_cast<int>(packets.config.size());
  if (avcodec_open2(context, codec, nullptr) < 0) return false;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwrContext* converter = nullptr;
  std::vector<int16_t> pcm;
  *frames = 0;
  auto receive = [&] {
    while (avcodec_receive_frame(context, frame) == 0) {
      if (!converter) {
        swr_alloc_set_opts2(&converter, &frame->ch_layout, AV_SAMPLE_FMT_S16, frame->sample_rate, &frame->ch_layout,
                            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        swr_init(converter);
      }
      pcm.resize(static_cast<size_t>(frame->nb_samples) * frame->ch_layout.nb_channels);
      uint8_t* out = reinterpret_cast<uint8_t*>(pcm.data());
      swr_convert(converter, &out, frame->nb_samples, const_cast<const uint8_t**>(frame->extended_data),
                  frame->nb_samples);
      ++*frames;
      av_frame_unref(frame);
    }
  };
  for (const videotest::Frame& unit : packets.frames) {
    packet->data = const_cast<uint8_t*>(unit.bytes.data());
    packet->size = static_cast<int>(unit.bytes.size());
    avcodec_send_packet(context, packet);
    receive();
  }
  avcodec_send_packet(context, nullptr);
  receive();
  swr_free(&converter);
  av_frame_free(&frame);
  packet->data = nullptr;
  av_packet_free(&packet);
  avcodec_free_context(&context);
  return true;
}

}  // namespace

int main() {
  orvatest::TempDir dir("orva-bench-aacunpack");
  const auto file = dir / "stereo.m4a";
  std::printf("Making 10 min of stereo AAC at 128 kbit/s ...\n");
  if (!aactest::MakeAudio("-f lavfi -i \"aevalsrc=0.3*sin(2*PI*440*t)+0.05*random(0)|0.3*sin(2*PI*660*t):s=44100:"
                          "c=stereo:d=600\" -c:a aac -b:a 128k",
                          file)) {
    std::fprintf(stderr, "ffmpeg could not make the file\n");
    return 1;
  }
  const aactest::RawPackets packets = aactest::ReadRawPackets(file);
  LONGLONG graphFrames = 0;
  LONGLONG libraryFrames = 0;
  const auto [graph, library] = benchsupport::BestInTurns(
      kRounds, [&] { return RunGraph(packets, &graphFrames); }, [&] { return RunLibraries(packets, &libraryFrames); });
  std::printf("frames: graph %lld, libraries %lld (packets %zu)\n", graphFrames, libraryFrames, packets.frames.size());
  std::printf("graph:     CPU %.2f s, wall %.2f s\n", graph.cpu, graph.wall);
  std::printf("libraries: CPU %.2f s, wall %.2f s\n", library.cpu, library.wall);
  std::printf("ratio: CPU %.3f (target <= 1.3), wall %.3f\n", graph.cpu / library.cpu, graph.wall / library.wall);
  return graphFrames == libraryFrames ? 0 : 1;
}
