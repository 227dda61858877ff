/*
 * Makes test clips with the ffmpeg program, takes them apart with libavformat, sends them through
 * the MP4 writer and reads the result back with outside tools and a small box parser. The usual
 * path is MakeClip, Demux, WriteClip, then one of the probing functions on the written file. A
 * Clip holds one format per stream and the units in file order; a unit's stream number indexes the
 * formats, and its times are in microseconds. WriteClip leaves the clip unchanged, so one clip can
 * serve many outputs. Failures show as empty strings, empty lists or false, so callers need to
 * check what they got.
 */
#include "tests/core/plugins/isowriter/box/e2e_support.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "codecs/adts_header.h"
#include "core/plugins/isowriter/box/mp4_journal.h"
#include "core/plugins/isowriter/box/mp4_write_sample.h"
#include "core/plugins/isowriter/file/hugefile.h"
#include "tests/core/plugins/isowriter/box/box_reader.h"

namespace e2e {
namespace {

// The 2-byte AudioSpecificConfig an ADTS header describes.
bool AudioSpecificConfigFromAdts(const std::vector<uint8_t>& frame, BS::TrackFormat* format) {
  // The length is tested before the header is read, and the sync must lie at the very start.
  // Otherwise the format stays untouched.
  if (frame.size() < static_cast<size_t>(kAdtsHeaderSize) || FindAdtsSync(frame.data(), kAdtsHeaderSize) != 0)
    return false;
  const std::array<BYTE, 2> config = AudioSpecificConfig(ReadAdtsHeader(frame.data()));
  format->codec_private[0] = config[0];
  format->codec_private[1] = config[1];
  format->codec_private_size = 2;
  return true;
}

// Picture type and temporal reference of the first MPEG-2 picture header.
void Mpeg2PictureInfo(Unit* unit) {
  const std::vector<uint8_t>& d = unit->data;
  // Stops while six bytes remain, because the fields read below reach d[i + 5]. A unit without a
  // picture header keeps the flags Demux gave it.
  for (size_t i = 0; i + 6 <= d.size(); ++i) {
    if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1 || d[i + 3] != 0) continue;
    // Ten bits: eight from one byte and the top two of the next. Bytes 0x01 0x50 give 1 * 4 + 1 =
    // 5, and the coding type from the same second byte is 2, a P picture.
    unit->temporalReference = (d[i + 4] << 2) | (d[i + 5] >> 6);
    const int codingType = (d[i + 5] >> 3) & 0x7;
    unit->flags = codingType == 1 ? MP4_SAMPLE_SYNC : codingType == 2 ? MP4_SAMPLE_P : MP4_SAMPLE_B;
    return;
  }
}

// The exact duration of a PCM unit: containers with millisecond times round it.
int64_t PcmDuration(const BS::TrackFormat& format, size_t bytes) {
  // For 16-bit stereo at 48000 Hz a frame has 4 bytes, so 7680 bytes are 1920 frames or 40000 us.
  // A format with no channels, bits or rate gives 0 instead of a division by zero.
  const int64_t frameBytes = int64_t{format.audio.channels} * format.audio.bits_per_sample / 8;
  if (frameBytes <= 0 || format.audio.sample_rate <= 0) return 0;
  return static_cast<int64_t>(bytes) / frameBytes * 1000000 / format.audio.sample_rate;
}

BS::TrackFormat FormatOf(const AVStream* stream) {
  const AVCodecParameters* par = stream->codecpar;
  BS::TrackFormat format;
  format.bitrate = static_cast<LONG>(par->bit_rate);
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    format.kind = BS::kTrackVideo;
    // Anything but H.264 is taken for MPEG-2 here, and audio other than AAC and AMR-NB for PCM
    // below, so a clip in another codec would be mislabelled without an error.
    format.codec_id = par->codec_id == AV_CODEC_ID_H264 ? BS::kCodecH264 : BS::kCodecMpeg2Video;
    format.video.width = par->width;
    format.video.height = par->height;
    // The average rate can be unknown, with a numerator of 0; the stream's base rate then stands
    // in.
    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    format.video.frame_rate = av_q2d(rate);
    format.video.frame_rate_num = static_cast<ULONG>(rate.num);
    format.video.frame_rate_den = rate.den;
    format.video.interlace_flags = par->field_order == AV_FIELD_TT || par->field_order == AV_FIELD_TB ? 1 : 0;
  } else {
    format.kind = BS::kTrackAudio;
    format.codec_id = par->codec_id == AV_CODEC_ID_AAC      ? BS::kCodecAac
                      : par->codec_id == AV_CODEC_ID_AMR_NB ? BS::kCodecAmrNb
                                                            : BS::kCodecPcm;
    format.audio.sample_rate = par->sample_rate;
    format.audio.channels = par->ch_layout.nb_channels;
    format.audio.bits_per_sample = par->codec_id == AV_CODEC_ID_AAC ? 16 : par->bits_per_coded_sample;
  }
  return format;
}

// Makes one shell word of the text, with spaces, semicolons and dollar signs taken literally, as
// long as it holds no single quote itself.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

// Blank lines are dropped, so empty tool output gives an empty list.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The value of "key=value" lines of one ffprobe section.
std::string Field(const std::vector<std::string>& lines, size_t from, size_t to, const std::string& key) {
  for (size_t i = from; i < to; ++i) {
    // The match must start the line and include the equals sign, so "duration" does not pick up
    // "duration_ts=". A missing key gives the same empty string as an empty value.
    if (lines[i].rfind(key + "=", 0) == 0) return lines[i].substr(key.size() + 1);
  }
  return "";
}

// The pointer leads into the clip and holds only while its units stay unchanged; it is null for a
// stream without units.
const Unit* FirstUnit(const Clip& clip, int stream) {
  for (const Unit& unit : clip.units) {
    if (unit.stream == stream) return &unit;
  }
  return nullptr;
}

}  // namespace

// Copies the bytes into a new block, so the clip can be written again. WriteClip passes the block
// on to the writer and does not free it itself.
SampleBlock* BlockOf(const Unit& unit) {
  SampleBlock* block = block_New(unit.data.size());
  std::copy(unit.data.begin(), unit.data.end(), block->data);
  block->pts = unit.pts;
  block->dts = unit.dts;
  block->length = unit.duration;
  block->flags = unit.flags;
  block->temporalReference = unit.temporalReference;
  return block;
}

std::vector<BlockTimes> SinkTimes(const Clip& clip, bool decodeTimes) {
  auto milliseconds = [](int64_t us) {
    // Division truncates toward zero, so half a millisecond is added away from zero: 41708 becomes
    // 42000 and -41708 becomes -42000. The no-time marker passes through, as rounding would turn
    // it into an ordinary time.
    return us == kBlockNoTime ? us : (us >= 0 ? us + 500 : us - 500) / 1000 * 1000;
  };
  std::vector<BlockTimes> times(clip.units.size());
  std::vector<size_t> last(clip.formats.size(), SIZE_MAX);  // each stream's previous unit
  for (size_t i = 0; i < clip.units.size(); ++i) {
    const Unit& unit = clip.units[i];
    times[i].pts = milliseconds(unit.pts);
    times[i].dts = decodeTimes ? milliseconds(unit.dts) : times[i].pts;
    size_t& previous = last[static_cast<size_t>(unit.stream)];
    // A unit's length is known only once the next unit of its stream arrives. Units are in decode
    // order, so lengths can be negative: times 0, 120000, 40000 give 120000 and -80000. The last
    // unit of a stream gets no length here.
    if (previous != SIZE_MAX && times[i].pts != kBlockNoTime && times[previous].pts != kBlockNoTime) {
      times[previous].length = times[i].pts - times[previous].pts;
    }
    previous = i;
  }
  return times;
}

std::vector<int64_t> Clip::Pts(int stream) const {
  std::vector<int64_t> pts;
  for (const Unit& unit : units) {
    if (unit.stream == stream) pts.push_back(unit.pts);
  }
  return pts;
}

size_t Clip::UnitCount(int stream) const { return Pts(stream).size(); }

std::string MakeClip(const orvatest::TempDir& dir, const std::string& name, const std::string& arguments) {
  const std::string path = (dir / name).string();
  // The arguments go in unquoted because they hold many options; only the path is quoted. -y
  // overwrites an existing file, and -nostdin keeps ffmpeg off the test's input.
  const int status = orvatest::RunCommand("ffmpeg -nostdin -v error -y " + arguments + " " + Quote(path));
  return status == 0 ? path : "";
}

Clip Demux(const std::string& path) {
  Clip clip;
  AVFormatContext* context = nullptr;
  // libavformat frees the context itself when opening fails, so only the later exits have to close
  // it.
  if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) != 0) return clip;
  if (avformat_find_stream_info(context, nullptr) < 0) {
    avformat_close_input(&context);
    return clip;
  }
  for (unsigned i = 0; i < context->nb_streams; ++i) clip.formats.push_back(FormatOf(context->streams[i]));
  clip.durationSeconds = context->duration / double(AV_TIME_BASE);

  AVPacket* packet = av_packet_alloc();
  int64_t origin = AV_NOPTS_VALUE;
  while (av_read_frame(context, packet) >= 0) {
    const AVStream* stream = context->streams[packet->stream_index];
    // With a 90 kHz time base, 3600 ticks become 40000 us.
    auto micros = [&](int64_t t) { return av_rescale_q(t, stream->time_base, AVRational{1, 1000000}); };
    Unit unit;
    unit.stream = packet->stream_index;
    // The bytes are copied because the packet's buffer is released at the end of each pass.
    unit.data.assign(packet->data, packet->data + packet->size);
    unit.pts = micros(packet->pts);
    unit.dts = micros(packet->dts);
    unit.duration = micros(packet->duration);
    unit.flags = (packet->flags & AV_PKT_FLAG_KEY) ? MP4_SAMPLE_SYNC : 0;
    BS::TrackFormat& format = clip.formats[unit.stream];
    if (format.codec_id == BS::kCodecMpeg2Video) Mpeg2PictureInfo(&unit);
    if (format.codec_id == BS::kCodecPcm) unit.duration = PcmDuration(format, unit.data.size());
    // Runs until one ADTS header has filled the configuration; later units then skip it.
    if (format.codec_id == BS::kCodecAac && format.codec_private_size == 0) {
      AudioSpecificConfigFromAdts(unit.data, &format);
    }
    if (origin == AV_NOPTS_VALUE && format.kind == BS::kTrackVideo) origin = unit.pts;
    clip.units.push_back(std::move(unit));
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&context);
  // Times count from the first video picture shown (the clips start with a key frame).
  int64_t first = INT64_MAX;
  for (const Unit& unit : clip.units) {
    if (clip.formats[unit.stream].kind == BS::kTrackVideo) first = std::min(first, unit.pts);
  }
  // Without video, times count from the first unit instead; an empty clip has nothing to shift.
  if (first == INT64_MAX) first = clip.units.empty() ? 0 : clip.units.front().pts;
  for (Unit& unit : clip.units) {
    // Decode times and early audio can fall below 0: a first picture with pts 1480000 and dts
    // 1400000 ends up at 0 and -80000.
    unit.pts -= first;
    unit.dts -= first;
  }
  return clip;
}

bool WriteClip(const Clip& clip, const std::string& path, const WriteOptions& options) {
  hugefile file;
  if (!file.Open(path.c_str(), 3)) return false;
  MP4Writer writer;
  MP4Writer_Reset(&writer);
  writer.file = &file;
  // Runs after the reset, which would otherwise undo its settings, and before Begin, so that they
  // are in place when writing starts.
  if (options.configure) options.configure(&writer);
  bool ok = MP4Writer_Begin(&writer, options.muxMode, false) == S_OK;
  MP4Journal journal;
  // The journal is opened once Begin has succeeded and attached before the first track is added,
  // so the writer has it for the tracks as well as the samples.
  if (ok && !options.journal.empty()) ok = journal.Open(options.journal, writer, false);
  if (ok && journal.IsOpen()) writer.journal = &journal;

  std::vector<MP4Track*> tracks(clip.formats.size(), nullptr);
  for (size_t i = 0; i < clip.formats.size() && ok; ++i) {
    const Unit* first = FirstUnit(clip, static_cast<int>(i));
    MP4TrackDescription desc;
    // A stream without units passes null and size 0. The description is freed on each pass,
    // whether or not the track could be added.
    MP4Track_FromFormat(&desc, clip.formats[i], first ? first->data.data() : nullptr, first ? first->data.size() : 0);
    ok = MP4Writer_AddTrack(&writer, &desc, &tracks[i]) == S_OK;
    MP4Track_Free(&desc);
  }
  // Kept apart from ok, which sample failures change. When sampleResults is given, the loop goes
  // on after a failed sample to collect the remaining results, but it must not start with a track
  // missing, as its pointer would be null.
  const bool tracksMade = ok;
  const std::vector<BlockTimes> times = SinkTimes(clip, options.decodeTimes);
  for (size_t i = 0; i < clip.units.size() && tracksMade && (ok || options.sampleResults != nullptr); ++i) {
    SampleBlock* block = BlockOf(clip.units[i]);
    block->pts = times[i].pts;
    block->dts = times[i].dts;
    block->length = times[i].length;
    const HRESULT result = MP4Writer_WriteSample(&writer, tracks[clip.units[i].stream], block, false);
    if (options.sampleResults != nullptr) options.sampleResults->push_back(result);
    ok = ok && result == S_OK;
    if (options.afterSample) options.afterSample();
  }
  for (MP4Track* track : tracks) {
    if (!ok || track == nullptr || track->pendingPcm == nullptr) continue;
    SampleBlock* pending = track->pendingPcm;
    // Taken off the track first, so the track no longer points at a block that has been handed to
    // the writer.
    track->pendingPcm = nullptr;
    ok = MP4Writer_WriteSample(&writer, track, pending, true) == S_OK;
  }
  if (options.beforeFinish) {
    // Pushes out what the file layer still gathers, so the callback finds the samples on disk; the
    // journal tests copy the file at this moment.
    file.Flush();
    options.beforeFinish();
  }
  // Finish stands left of the && so that it runs even after an earlier failure, which still makes
  // the result false. Close below is placed the same way.
  ok = MP4Writer_Finish(&writer, false, options.fastStart, false) == S_OK && ok;
  return file.Close() && ok;
}

std::vector<ProbedStream> ProbeStreams(const std::string& path) {
  // Counting frames makes ffprobe decode the file, while packets are merely read, so the two
  // counts can differ. Error text is dropped: an unreadable file simply yields no streams.
  const std::vector<std::string> lines = Lines(orvatest::RunCommandOutput(
      "ffprobe -v error -count_frames -count_packets -show_entries "
      "stream=codec_type,codec_name,nb_read_frames,nb_read_packets,duration,sample_rate:stream_tags=timecode "
      "-of default=nw=0 " +
      Quote(path) + " 2>/dev/null"));
  std::vector<ProbedStream> streams;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != "[STREAM]") continue;
    // The end of the section bounds the search, so a key missing from one stream is not taken from
    // the next.
    size_t end = i;
    while (end < lines.size() && lines[end] != "[/STREAM]") ++end;
    ProbedStream stream;
    stream.codecType = Field(lines, i, end, "codec_type");
    stream.codecName = Field(lines, i, end, "codec_name");
    const std::string frames = Field(lines, i, end, "nb_read_frames");
    // "N/A" would make std::stol throw. -1 keeps an unknown count apart from a real 0.
    stream.frames = frames.empty() || frames == "N/A" ? -1 : std::stol(frames);
    const std::string packets = Field(lines, i, end, "nb_read_packets");
    stream.packets = packets.empty() || packets == "N/A" ? -1 : std::stol(packets);
    const std::string duration = Field(lines, i, end, "duration");
    stream.duration = duration.empty() || duration == "N/A" ? 0 : std::stod(duration);
    const std::string rate = Field(lines, i, end, "sample_rate");
    stream.sampleRate = rate.empty() || rate == "N/A" ? 0 : std::stol(rate);
    stream.timecode = Field(lines, i, end, "TAG:timecode");
    streams.push_back(stream);
  }
  return streams;
}

std::vector<int64_t> ProbePts(const std::string& path, int stream) {
  const std::vector<std::string> lines =
      Lines(orvatest::RunCommandOutput("ffprobe -v error -select_streams " + std::to_string(stream) +
                                       " -show_entries packet=pts_time -of csv=p=0 " + Quote(path) + " 2>/dev/null"));
  std::vector<int64_t> pts;
  for (const std::string& line : lines) {
    // Rounded, since a product such as 0.08 * 1e6 may land just under the whole number and
    // truncation would lose a microsecond. Packets without a time are left out, which shortens the
    // list.
    if (line != "N/A") pts.push_back(std::llround(std::stod(line) * 1e6));
  }
  return pts;
}

std::string FirstVideoFlags(const std::string& path) {
  // Reads a single packet and keeps the first flag character, "K" for a key frame. Empty output
  // gives an empty string.
  return orvatest::RunCommandOutput(
             "ffprobe -v error -select_streams v:0 -read_intervals %+#1 "
             "-show_entries packet=flags -of csv=p=0 " +
             Quote(path))
      .substr(0, 1);
}

std::string DecodeErrors(const std::string& path) {
  // Decodes the whole file and discards the pictures and sound. Only errors are printed, so an
  // empty string means none were reported.
  return orvatest::RunCommandOutput("ffmpeg -nostdin -v error -i " + Quote(path) + " -f null - 2>&1");
}

std::string FrameDigests(const std::string& path) {
  // Digests cover decoded frames, so files with a different box layout compare equal when their
  // content is the same. Error text is mixed in and would show as a difference.
  return orvatest::RunCommandOutput("ffmpeg -nostdin -v error -i " + Quote(path) + " -f framemd5 - 2>&1");
}

TrackTiming ReadTrackTiming(const std::string& path, int trak) {
  using namespace mp4test;
  Bytes moov;
  for (const TopBox& box : TopLevelBoxes(path)) {
    if (box.type == "moov") moov = ReadBytes(path, box.offset, box.size);
  }
  const std::string at = "moov/trak#" + std::to_string(trak) + "/";
  // Version 1 boxes have 64-bit times.
  TrackTiming timing;
  const Box tkhd = Find(moov, at + "tkhd");
  // Version 1 widens the two dates before the duration from 4 to 8 bytes each, which moves it from
  // 20 to 28 here and from 16 to 24 in mdhd.
  timing.trackDuration = moov[tkhd.body] == 1 ? Be64(moov, tkhd.body + 28) : Be32(moov, tkhd.body + 20);
  const Box mdhd = Find(moov, at + "mdia/mdhd");
  timing.mediaDuration = moov[mdhd.body] == 1 ? Be64(moov, mdhd.body + 24) : Be32(moov, mdhd.body + 16);
  const Box elst = Find(moov, at + "edts/elst");
  const bool wideEdits = moov[elst.body] == 1;
  for (uint32_t i = 0, n = Be32(moov, elst.body + 4); i < n; ++i) {
    // Entries follow 4 bytes of version and flags and 4 of count. In version 0 the second one
    // starts at 8 + 12 = 20.
    const size_t entry = elst.body + 8 + i * (wideEdits ? 20 : 12);
    const uint64_t duration = wideEdits ? Be64(moov, entry) : Be32(moov, entry);
    // A media time of -1, all bits set, marks an empty edit. Its duration counts in both
    // editDuration and emptyEdit.
    const bool empty = wideEdits ? Be64(moov, entry + 8) == UINT64_MAX : Be32(moov, entry + 4) == UINT32_MAX;
    timing.editDuration += duration;
    if (empty) timing.emptyEdit += duration;
  }
  const Box stts = Find(moov, at + "mdia/minf/stbl/stts");
  timing.sttsRows = Be32(moov, stts.body + 4);
  for (uint32_t i = 0; i < timing.sttsRows; ++i) {
    // Each row is a sample count and a duration: 50 samples of 3600 add 180000. Widening first
    // keeps the product from overflowing 32 bits.
    timing.sampleDuration += uint64_t{Be32(moov, stts.body + 8 + 8 * i)} * Be32(moov, stts.body + 12 + 8 * i);
  }
  return timing;
}

std::string MediaInfo(const std::string& path, const std::string& inform) {
  return orvatest::RunCommandOutput("mediainfo --Inform=" + Quote(inform) + " " + Quote(path) + " 2>&1");
}

std::string AtomicParsleyTracks(const std::string& path) {
  return orvatest::RunCommandOutput("AtomicParsley " + Quote(path) + " -T 1 2>&1");
}

std::vector<TopBox> TopLevelBoxes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(0, std::ios::end);
  const uint64_t fileSize = static_cast<uint64_t>(in.tellg());
  std::vector<TopBox> boxes;
  for (uint64_t at = 0; at + 8 <= fileSize;) {
    // Sixteen bytes cover the long form too, where a size of 1 means that a 64-bit size follows
    // the type.
    const std::vector<uint8_t> head = ReadBytes(path, at, 16);
    uint64_t size = (uint64_t{head[0]} << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
    if (size == 1) {
      size = 0;
      for (int i = 8; i < 16; ++i) size = (size << 8) | head[i];
    }
    boxes.push_back({std::string(head.begin() + 4, head.begin() + 8), at, size});
    // Such a box is still listed, but a size of 0 would keep the loop in place forever, and less
    // than a header cannot lead to the next box.
    if (size < 8) break;
    at += size;
  }
  return boxes;
}

std::vector<uint8_t> ReadBytes(const std::string& path, uint64_t offset, size_t count) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::vector<uint8_t> bytes(count);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  // Near the end of the file fewer bytes come back than asked for, so callers must not count on
  // the full length.
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

}  // namespace e2e
