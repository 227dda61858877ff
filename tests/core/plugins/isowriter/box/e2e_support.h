// End-to-end runs of the box writer: clips made by ffmpeg from lavfi sources,
// demuxed into access units with libavformat, written through the box writer
// and read back with ffprobe and ffmpeg.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/plugins/isowriter/box/mp4_writer.h"
#include "tests/support/temp_dir.h"
#include "writer/track_format.h"

namespace e2e {

// One access unit of a clip, times in microseconds from the clip's first
// video presentation time.
struct Unit {
  int stream = 0;
  std::vector<uint8_t> data;
  int64_t pts = 0;
  int64_t dts = 0;
  int64_t duration = 0;
  uint32_t flags = 0;  // MP4_SAMPLE_*
  int32_t temporalReference = -1;
};

struct Clip {
  std::vector<BS::TrackFormat> formats;  // per stream
  std::vector<Unit> units;               // in the demuxer's interleaved order
  double durationSeconds = 0;
  std::vector<int64_t> Pts(int stream) const;
  size_t UnitCount(int stream) const;
};

// Runs ffmpeg with these arguments (after "-v error -y") writing `name` in the
// folder; the clip's path, or an empty string when ffmpeg failed.
std::string MakeClip(const orvatest::TempDir& dir, const std::string& name, const std::string& arguments);

// Reads every access unit of a file. AAC units in ADTS form give the track its
// AudioSpecificConfig; MPEG-2 pictures get their picture type and temporal
// reference.
Clip Demux(const std::string& path);

struct WriteOptions {
  uint32_t muxMode = MP4MUXTYPE_MP4;
  bool fastStart = false;
  // Settings the sink would give the writer before it begins.
  std::function<void(MP4Writer*)> configure = nullptr;
  // The units' own decode times (as parsers that compute them give them)
  // instead of the presentation time twice.
  bool decodeTimes = false;
  // When given, every unit is written whatever the results, which are kept here.
  std::vector<HRESULT>* sampleResults = nullptr;
  // Runs after each unit was handed to the writer.
  std::function<void()> afterSample = nullptr;
  // Runs after the last unit, before Finish, once every sample's bytes are in
  // the file (its write buffer written out).
  std::function<void()> beforeFinish = nullptr;
  // When given, a recovery journal is kept there from Begin on, as the sink
  // keeps one (left on disk at the end).
  std::string journal;
};

// A sample block holding a copy of the unit with its times, flags and
// temporal reference.
SampleBlock* BlockOf(const Unit& unit);

// The times the sink gives each unit's block, in the clip's order: its
// presentation time in whole milliseconds (the framework's unit) as decode
// and presentation time, and as length the time to the next unit of its
// stream (0 for the last). With `decodeTimes` the unit's decode time, also in
// whole milliseconds, is the decode time.
struct BlockTimes {
  int64_t pts = 0;
  int64_t dts = 0;
  int64_t length = 0;
};
std::vector<BlockTimes> SinkTimes(const Clip& clip, bool decodeTimes);

// Writes the clip through the box writer into `path` the way the sink does:
// Begin, tracks from their formats and first units, every unit in order with
// the sink's times, the pending PCM with the final flag, Finish. False when a
// step failed (the first failure ends the writing unless `sampleResults`).
bool WriteClip(const Clip& clip, const std::string& path, const WriteOptions& options);

// ffprobe's view of one stream.
struct ProbedStream {
  std::string codecType;
  std::string codecName;
  long frames = -1;   // decoded frames (count_frames): none of a frame the edit list skips whole
  long packets = -1;  // packets (count_packets)
  double duration = 0;
  long sampleRate = 0;
  std::string timecode;  // the stream's timecode tag, if any
};
std::vector<ProbedStream> ProbeStreams(const std::string& path);
// Packet presentation times of one stream in decode order, in microseconds.
std::vector<int64_t> ProbePts(const std::string& path, int stream);
// ffprobe's flags of the first video packet, first letter: "K" for a key frame.
std::string FirstVideoFlags(const std::string& path);
// What `ffmpeg -v error -i F -f null -` prints (empty for a clean decode).
std::string DecodeErrors(const std::string& path);
// Decoded content digest lines (framemd5) of the file.
std::string FrameDigests(const std::string& path);

// What a file's movie box says of the n-th track (from 1): the durations of
// its track header and its edit list's entries (movie units), of its media
// header and the sum of its sample table's durations (track units), and the
// number of stts rows.
struct TrackTiming {
  uint64_t trackDuration = 0;
  uint64_t editDuration = 0;
  uint64_t emptyEdit = 0;  // the edit list's empty edits
  uint64_t mediaDuration = 0;
  uint64_t sampleDuration = 0;
  uint32_t sttsRows = 0;
};
TrackTiming ReadTrackTiming(const std::string& path, int trak);

// mediainfo's view with an --Inform template, such as "Audio;%Format% %SamplingRate%".
std::string MediaInfo(const std::string& path, const std::string& inform);
// AtomicParsley's track summary (-T 1).
std::string AtomicParsleyTracks(const std::string& path);

// Top-level boxes of a file: type and size, in file order.
struct TopBox {
  std::string type;
  uint64_t offset;
  uint64_t size;
};
std::vector<TopBox> TopLevelBoxes(const std::string& path);
// The bytes of the file from `offset`.
std::vector<uint8_t> ReadBytes(const std::string& path, uint64_t offset, size_t count);

}  // namespace e2e
