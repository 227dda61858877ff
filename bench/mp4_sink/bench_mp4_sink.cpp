// Throughput of the MP4 recording sink (CMP4Sink: its parsers, the box
// writer and the file layer) against libavformat's mp4 muxer fed the same
// packets in this process (av_interleaved_write_frame): a 60 s 1280x720
// libx264 stream with B pyramids and 128 kbit/s AAC, made by ffmpeg as a
// transport stream and demuxed once. The sink gets Annex B pictures and ADTS
// frames, as the demux source delivers them, and is fed as the renderer feeds
// it: WaitForTrack after each sample, so a track's queue never spans much more
// than the sink's three seconds; libavformat gets the same pictures and the
// raw AAC frames its muxer needs. Both write a file with fast start off; the
// best of three runs counts. Prints both times and the throughput ratio
// ours / libavformat; the target is at least 1.0 (the project's compass 1.5).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "bench/support/cpu_time.h"
#include "common/event_handle.h"
#include "core/plugins/isowriter/sink/mp4_sink.h"
#include "tests/core/plugins/isowriter/box/e2e_support.h"

namespace {

using benchsupport::Best;
using benchsupport::Timing;

constexpr int kRuns = 3;
constexpr size_t kAdtsHeaderBytes = 7;  // ffmpeg's ADTS frames carry no CRC
constexpr double kTargetRatio = 1.0;

LONGLONG Ms(int64_t us) { return (us >= 0 ? us + 500 : us - 500) / 1000; }

bool RunOurs(const e2e::Clip& clip, const std::string& path) {
  CMP4Sink sink;
  MP4SinkSettings settings;
  kMP4SinkSettings.SetDefaults(&settings);
  settings.fileName = std::wstring(path.begin(), path.end());
  if (!sink.Open(&settings)) return false;
  sink.Lock();
  bool added = true;
  for (const BS::TrackFormat& format : clip.formats) added = added && sink.AddTrack(format, format.kind, nullptr);
  sink.Unlock();
  if (!added) return false;
  CEventHandle flush(true);  // the pin's flush event, never set here
  for (const e2e::Unit& unit : clip.units) {
    const LONGLONG time = Ms(unit.pts);
    BS::MediaPacket* sample = BS::NewMediaPacket(static_cast<LONG>(unit.data.size()), time, time, BS::kNoTime);
    std::memcpy(sample->data, unit.data.data(), unit.data.size());
    sample->frame_type = unit.flags & MP4_SAMPLE_SYNC ? BS::kFrameSync : BS::kFrameUnknown;
    sink.PutData(sample, unit.stream, true);
    sink.WaitForTrack(unit.stream, &flush);
  }
  for (size_t track = 0; track < clip.formats.size(); ++track) sink.SetEndOfStream(static_cast<int>(track));
  sink.Flush(true, true);
  return sink.Close();
}

// The parameter sets in front of the first picture, Annex B, as the stream's extradata.
std::vector<uint8_t> ParameterSets(const e2e::Clip& clip) {
  for (const e2e::Unit& unit : clip.units) {
    if (clip.formats[unit.stream].kind != BS::kTrackVideo) continue;
    const std::vector<uint8_t>& d = unit.data;
    for (size_t i = 0; i + 4 < d.size(); ++i) {
      const bool startCode = d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1;
      const int type = startCode ? d[i + 3] & 0x1F : 0;
      if (type == 1 || type == 5) return std::vector<uint8_t>(d.begin(), d.begin() + static_cast<long>(i));
    }
  }
  return {};
}

AVStream* AddStream(AVFormatContext* context, const BS::TrackFormat& format, const std::vector<uint8_t>& extradata) {
  AVStream* stream = avformat_new_stream(context, nullptr);
  AVCodecParameters* par = stream->codecpar;
  const bool video = format.kind == BS::kTrackVideo;
  par->codec_type = video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
  par->codec_id = video ? AV_CODEC_ID_H264 : AV_CODEC_ID_AAC;
  par->width = format.video.width;
  par->height = format.video.height;
  par->sample_rate = format.audio.sample_rate;
  if (!video) av_channel_layout_default(&par->ch_layout, format.audio.channels);
  const std::vector<uint8_t> extra =
      video ? extradata : std::vector<uint8_t>(format.codec_private, format.codec_private + format.codec_private_size);
  par->extradata = static_cast<uint8_t*>(av_mallocz(extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  std::memcpy(par->extradata, extra.data(), extra.size());
  par->extradata_size = static_cast<int>(extra.size());
  stream->time_base = {1, 1000};
  return stream;
}

bool RunLibavformat(const e2e::Clip& clip, const std::vector<uint8_t>& parameterSets, const std::string& path) {
  AVFormatContext* context = nullptr;
  if (avformat_alloc_output_context2(&context, nullptr, "mp4", path.c_str()) < 0) return false;
  for (const BS::TrackFormat& format : clip.formats) AddStream(context, format, parameterSets);
  bool ok = avio_open(&context->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(context, nullptr) >= 0;
  AVPacket* packet = av_packet_alloc();
  for (const e2e::Unit& unit : clip.units) {
    if (!ok) break;
    const size_t skip = clip.formats[unit.stream].kind == BS::kTrackAudio ? kAdtsHeaderBytes : 0;
    ok = av_new_packet(packet, static_cast<int>(unit.data.size() - skip)) >= 0;
    if (!ok) break;
    std::memcpy(packet->data, unit.data.data() + skip, unit.data.size() - skip);
    packet->stream_index = unit.stream;
    packet->pts = Ms(unit.pts);
    packet->dts = Ms(unit.dts);
    if (unit.flags & MP4_SAMPLE_SYNC) packet->flags |= AV_PKT_FLAG_KEY;
    av_packet_rescale_ts(packet, {1, 1000}, context->streams[unit.stream]->time_base);
    ok = av_interleaved_write_frame(context, packet) >= 0;
  }
  av_packet_free(&packet);
  if (ok) ok = av_write_trailer(context) >= 0;
  avio_closep(&context->pb);
  avformat_free_context(context);
  return ok;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  orvatest::TempDir dir("orva-bench-mp4sink");
  setenv("ORVA_REGISTRY_DIR", (dir / "registry").c_str(), 1);
  std::printf("mp4_sink: making the 60 s clip\n");
  const std::string source = e2e::MakeClip(dir, "source.ts",
                                           "-f lavfi -i testsrc2=size=1280x720:rate=30 -f lavfi "
                                           "-i sine=frequency=440:sample_rate=48000 -t 60 -c:v libx264 "
                                           "-preset veryfast -bf 3 -g 60 -b:v 6M -pix_fmt yuv420p -c:a aac -b:a 128k");
  const e2e::Clip clip = e2e::Demux(source);
  if (clip.formats.size() != 2) return 1;
  double megabytes = 0;
  for (const e2e::Unit& unit : clip.units) megabytes += unit.data.size() / 1e6;
  const std::vector<uint8_t> parameterSets = ParameterSets(clip);
  const std::string ours = (dir / "ours.mp4").string();
  const std::string theirs = (dir / "libavformat.mp4").string();
  const Timing oursTime = Best(kRuns, [&] { return RunOurs(clip, ours); });
  const Timing theirsTime = Best(kRuns, [&] { return RunLibavformat(clip, parameterSets, theirs); });
  std::printf("mp4_sink: %zu units, %.1f MB in; ours %.1f MB out, libavformat %.1f MB out\n", clip.units.size(),
              megabytes, std::filesystem::file_size(ours) / 1e6, std::filesystem::file_size(theirs) / 1e6);
  std::printf("mp4_sink: ours        wall %.3f s (%.0f MB/s), CPU %.3f s\n", oursTime.wall, megabytes / oursTime.wall,
              oursTime.cpu);
  std::printf("mp4_sink: libavformat wall %.3f s (%.0f MB/s), CPU %.3f s\n", theirsTime.wall,
              megabytes / theirsTime.wall, theirsTime.cpu);
  const double ratio = theirsTime.wall / oursTime.wall;
  std::printf("mp4_sink: throughput ratio ours/libavformat %.2f (CPU %.2f; target >= %.1f): %s\n", ratio,
              theirsTime.cpu / oursTime.cpu, kTargetRatio, ratio >= kTargetRatio ? "met" : "missed");
  return 0;
}
