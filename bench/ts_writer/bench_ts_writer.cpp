// Throughput of the transport stream sink (CNetTSSink: its parsers, the
// packetizer and the file output) against libavformat's mpegts muxer on the
// same access units in the same run: a 60 s 1280x720 libx264 stream with B
// pyramids and 128 kbit/s AAC, made by ffmpeg and cut into units once by the
// writer's parsers. Each muxer gets every unit with its times, in decode
// order, and writes a file; the best of three runs counts. Prints both times
// (wall clock and CPU) and the throughput ratio ours / libavformat; the
// target is at least 1.0.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "bench/support/cpu_time.h"
#include "core/plugins/tspush/mux/mpeg2ts_track_data.h"
#include "core/plugins/tspush/parsers/annexb_nalu_modifier.h"
#include "core/plugins/tspush/sink/net_ts_sink.h"
#include "support/temp_dir.h"
#include "writer/parsers/parser_aac_base.h"

namespace {

using benchsupport::Best;
using benchsupport::Timing;

// Handed to Best for both muxers, so neither gets more chances at a good time.
constexpr int kRuns = 3;

// One access unit with its own copy of the bytes. Both muxers read the same vector of these, so
// neither run may change it.
struct Unit {
  int track;  // 0 video, 1 audio
  // Times count in milliseconds: RunLibavformat passes them on with a time base of 1/1000.
  LONGLONG dts;
  LONGLONG pts;
  bool key;
  std::vector<BYTE> bytes;
};

// Runs ffmpeg through the shell and reads the whole file it wrote into memory. `arguments` goes in
// unquoted so that the shell splits it into options, while the quotes keep a path with spaces in
// one piece. A nonzero status ends the benchmark, since there is nothing to measure without the
// clip.
std::vector<BYTE> MakeStream(const std::filesystem::path& path, const std::string& arguments) {
  const std::string command = "ffmpeg -nostdin -v error -y " + arguments + " '" + path.string() + "'";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "ts_writer: could not make %s\n", path.c_str());
    std::exit(1);
  }
  std::ifstream file(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Feeds the stream to the parser in pieces of 64 KiB and appends the finished units after each
// piece. The pieces ignore unit borders: 100000 bytes go in as 65536 and 34464, and a unit may
// span both.
void CutUnits(BS::CBaseParser& parser, const std::vector<BYTE>& stream, int track, std::vector<Unit>* units) {
  auto take = [&](bool final) {
    BS::MediaPacket* unit = nullptr;
    while (parser.GetAccessUnit(&unit, final)) {
      // The bytes are copied because the packet is freed right after.
      units->push_back({track, unit->dts, unit->pts, unit->frame_type == BS::kFrameSync,
                        std::vector<BYTE>(unit->data, unit->data + unit->size)});
      BS::FreeMediaPacket(unit);
    }
  };
  for (size_t position = 0; position < stream.size(); position += 65536) {
    const size_t size = std::min<size_t>(65536, stream.size() - position);
    // Only the first chunk carries a time, 0; the others are marked as having none, so later unit
    // times have to come from the parser. Both streams start at 0, which lets MakeUnits merge them
    // by dts.
    const LONGLONG time = position == 0 ? 0 : BS::kNoTime;
    BS::MediaPacket* chunk = BS::NewMediaPacket(static_cast<LONG>(size), time, time, BS::kNoTime);
    std::memcpy(chunk->data, stream.data() + position, size);
    parser.PutChunk(chunk);
    BS::FreeMediaPacket(chunk);
    take(false);
  }
  // With no more input to come, this takes out what the parser still holds, so the stream's end is
  // not lost.
  take(true);
}

// Both streams' units, in decode order.
std::vector<Unit> MakeUnits(const std::filesystem::path& dir) {
  std::vector<Unit> units;
  CParserH264AnnexB video;
  video.Init(0xF00000, true);
  CutUnits(video,
           MakeStream(dir / "v.h264",
                      "-f lavfi -i testsrc2=size=1280x720:rate=30 -t 60 -c:v libx264 -preset veryfast "
                      "-bf 3 -g 60 -b:v 6M -pix_fmt yuv420p -f h264"),
           0, &units);
  CParserAACBase audio;
  audio.Init(0x100000, false);
  CutUnits(audio,
           MakeStream(dir / "a.aac",
                      "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 60 -ac 2 -c:a aac "
                      "-b:a 128k -f adts"),
           1, &units);
  // The sort merges the audio units, appended after all the video, into one sequence. Being
  // stable, it keeps each track's own order for equal times and puts video before audio at the
  // same dts.
  std::stable_sort(units.begin(), units.end(), [](const Unit& a, const Unit& b) { return a.dts < b.dts; });
  return units;
}

// One timed run of the sink, from opening the file to closing it. Copying each unit into a packet
// is part of the time, as it is in RunLibavformat.
bool RunOurs(const std::vector<Unit>& units, const std::string& path) {
  CNetTSSink sink;
  NetSinkOpenParams params;
  params.destination = path.c_str();
  if (!sink.Open(&params)) return false;
  BS::TrackFormat video;
  video.kind = BS::kTrackVideo;
  video.codec_id = BS::kCodecH264;
  BS::TrackFormat audio;
  audio.kind = BS::kTrackAudio;
  audio.codec_id = BS::kCodecAac;
  sink.Lock();
  // Video is added first and audio second, the order in which Unit::track numbers them. If video
  // is refused, audio is not tried; the lock is released before the result is looked at.
  const bool added = sink.AddTrack(video, BS::kTrackVideo, new MPEG2TSSpecificData) &&
                     sink.AddTrack(audio, BS::kTrackAudio, new MPEG2TSSpecificData);
  sink.Unlock();
  if (!added) return false;
  for (const Unit& unit : units) {
    BS::MediaPacket* sample = BS::NewMediaPacket(static_cast<LONG>(unit.bytes.size()), unit.pts, unit.pts, BS::kNoTime);
    std::memcpy(sample->data, unit.bytes.data(), unit.bytes.size());
    sample->frame_type = unit.key ? BS::kFrameSync : BS::kFrameUnknown;
    sink.PutData(sample, unit.track, true);
  }
  // Both tracks are ended before the flush, and the sink is closed inside the timed run, so
  // finishing the file counts towards its time.
  sink.SetEndOfStream(0);
  sink.SetEndOfStream(1);
  sink.Flush(true, true);
  sink.Close();
  return true;
}

// The same work through libavformat. After the context exists, a failure only clears `ok`, so
// every later path still reaches the cleanup at the end.
bool RunLibavformat(const std::vector<Unit>& units, const std::string& path) {
  AVFormatContext* context = nullptr;
  if (avformat_alloc_output_context2(&context, nullptr, "mpegts", path.c_str()) < 0) return false;
  // New streams are numbered in the order of creation, so video becomes 0 and audio 1, as
  // Unit::track expects.
  AVStream* video = avformat_new_stream(context, nullptr);
  video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  video->codecpar->codec_id = AV_CODEC_ID_H264;
  video->codecpar->width = 1280;
  video->codecpar->height = 720;
  // Only a wish: avformat_write_header may replace it with the muxer's own time base, which is why
  // the loop reads stream->time_base again for each packet.
  video->time_base = {1, 1000};
  AVStream* audio = avformat_new_stream(context, nullptr);
  audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  audio->codecpar->codec_id = AV_CODEC_ID_AAC;
  audio->codecpar->sample_rate = 48000;
  av_channel_layout_default(&audio->codecpar->ch_layout, 2);
  audio->time_base = {1, 1000};
  bool ok = avio_open(&context->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(context, nullptr) >= 0;
  AVPacket* packet = av_packet_alloc();
  for (size_t i = 0; ok && i < units.size(); ++i) {
    const Unit& unit = units[i];
    ok = av_new_packet(packet, static_cast<int>(unit.bytes.size())) >= 0;
    if (!ok) break;
    std::memcpy(packet->data, unit.bytes.data(), unit.bytes.size());
    packet->stream_index = unit.track;
    packet->dts = unit.dts;
    packet->pts = unit.pts;
    if (unit.key) packet->flags |= AV_PKT_FLAG_KEY;
    AVStream* stream = context->streams[unit.track];
    // Converts milliseconds to the stream's ticks; with the 90 kHz clock of MPEG-TS, 40 ms become
    // 3600.
    av_packet_rescale_ts(packet, {1, 1000}, stream->time_base);
    // av_write_frame does not interleave the streams itself, so it depends on the dts order made
    // by MakeUnits. It leaves the packet with the caller, hence the unref before the next
    // av_new_packet.
    ok = av_write_frame(context, packet) >= 0;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  // The trailer may only be written after a successful header, which `ok` ensures here.
  if (ok) ok = av_write_trailer(context) >= 0;
  // Closing writes out what is still buffered, so this belongs to the timed run as well.
  avio_closep(&context->pb);
  avformat_free_context(context);
  return ok;
}

}  // namespace

int main() {
  // Line buffering shows the progress lines at once, even when the output goes to a pipe or a
  // file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  orvatest::TempDir dir("orva-bench-ts");
  // Set before the first parser or sink is created, and placed in the temporary directory.
  setenv("ORVA_REGISTRY_DIR", (dir / "registry").c_str(), 1);
  std::printf("ts_writer: making and cutting the 60 s clip\n");
  const std::vector<Unit> units = MakeUnits(dir.path());
  // Decimal megabytes of unit payload, the numerator of both MB/s figures. At the requested bit
  // rates 60 s would come to about 45 MB of video and 1 MB of audio.
  double megabytes = 0;
  for (const Unit& unit : units) megabytes += unit.bytes.size() / 1e6;
  const std::string ours = (dir / "ours.ts").string();
  const std::string theirs = (dir / "libavformat.ts").string();
  // Best ends the process with status 1 when a run returns false, so past this point every run has
  // succeeded. Its wall and CPU minimums may come from different runs.
  const Timing oursTime = Best(kRuns, [&] { return RunOurs(units, ours); });
  const Timing theirsTime = Best(kRuns, [&] { return RunLibavformat(units, theirs); });
  std::printf("ts_writer: %zu units, %.1f MB in; ours %.1f MB out, libavformat %.1f MB out\n", units.size(), megabytes,
              std::filesystem::file_size(ours) / 1e6, std::filesystem::file_size(theirs) / 1e6);
  std::printf("ts_writer: ours        wall %.3f s (%.0f MB/s), CPU %.3f s\n", oursTime.wall, megabytes / oursTime.wall,
              oursTime.cpu);
  std::printf("ts_writer: libavformat wall %.3f s (%.0f MB/s), CPU %.3f s\n", theirsTime.wall,
              megabytes / theirsTime.wall, theirsTime.cpu);
  // Both sides take the same input, so the size cancels out and the throughput ratio is the
  // inverse ratio of times: 1.2 s for libavformat against 1.0 s for ours gives 1.20. A missed
  // target is only printed; the exit status stays 0.
  const double ratio = theirsTime.wall / oursTime.wall;
  std::printf("ts_writer: throughput ratio ours/libavformat %.2f (CPU %.2f; target >= 1.0): %s\n", ratio,
              theirsTime.cpu / oursTime.cpu, ratio >= 1.0 ? "met" : "missed");
  return 0;
}
