// The MP4/3GP/M4V/MOV box writer: plain records and free functions. The sink
// owns one MP4Writer, adds tracks, hands it one SampleBlock per access unit and
// finishes the file; the writer writes through the sink's hugefile.
//
// Results are 0, E_FAIL or E_UNEXPECTED. Nothing here locks: the sink calls the
// writer under its own lock, from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/plugins/isowriter/box/box_buffer.h"
#include "core/plugins/isowriter/box/mp4_h264_units.h"
#include "core/plugins/isowriter/box/sample_block.h"
#include "winbase/hresult.h"

class hugefile;
class MP4Journal;
// The writer's times are microseconds until they become time-scale units.
inline constexpr int64_t kMicroseconds = 1000000;

namespace BS {

struct TrackFormat;
}

// Mux mode: the low byte selects the flavour; the flags ride above it.
enum MP4MuxType : uint32_t {
  MP4MUXTYPE_AUTO = 0,  // by file extension; laid out like MP4
  MP4MUXTYPE_MOV = 1,
  MP4MUXTYPE_3GP = 2,
  MP4MUXTYPE_MP4 = 3,
  MP4MUXTYPE_M4V = 4,
  MP4MUXTYPE_PSP = 5,
  MP4MUXTYPE_XDCAM = 6,
  MP4MUXTYPE_IMX = 7,
  MP4MUXTYPE_MPEG2_MOV = 8,
  MP4MUXTYPE_MP4_SMALL_FILES = 0x100,
  MP4MUXTYPE_MP4_MOOV_ADVANCE = 0x200,
};

enum MP4TrackKind : int {
  MP4TRACK_NONE = 0,
  MP4TRACK_VIDEO = 1,
  MP4TRACK_AUDIO = 2,
  MP4TRACK_TEXT = 3,
  MP4TRACK_TIMECODE = 5,
  MP4TRACK_METADATA = 6,
};

// MP4Entry::flags and SampleBlock::flags.
inline constexpr uint32_t MP4_SAMPLE_SYNC = 0x2;
inline constexpr uint32_t MP4_SAMPLE_P = 0x4;
inline constexpr uint32_t MP4_SAMPLE_B = 0x8;
inline constexpr uint32_t MP4_SAMPLE_PREROLL = 0x800;

// At most this many tracks in a file whose movie box is reserved in advance.
inline constexpr int kMP4MaxAdvanceTracks = 9;
// Length of the GOP pattern the reservation repeats.
inline constexpr int kMP4GopPatternSize = 128;

// What a caller knows about a track before it exists. Copying it copies
// everything it owns.
struct MP4TrackDescription {
  MP4TrackKind kind = MP4TRACK_NONE;
  uint32_t fourcc = 0;  // sample-entry code, MP4_FOURCC
  int id = -1;
  std::string language;  // ISO 639 two- or three-letter code, empty when none
  std::string description;
  std::vector<std::pair<std::string, std::string>> extraLanguages;  // (language, description)
  // Audio.
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
  uint32_t blockAlign = 0;
  uint32_t bitsPerSample = 0;
  uint32_t samplesPerPacket = 0;
  // Video.
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t frameRateNum = 0;
  uint32_t frameRateBase = 0;
  uint32_t interlaced = 0;  // the TrackFormat's interlace flags
  // Timecode.
  uint32_t tcWidth = 0;
  uint32_t tcHeight = 0;
  uint32_t tcTimescale = 0;
  uint32_t tcFrameDuration = 0;
  uint32_t bitrate = 0;  // bit/s
  int packetized = 1;
  // H.264.
  uint8_t avcProfile = 0;
  uint8_t avcCompatibility = 0;
  uint8_t avcLevel = 0;
  std::vector<uint8_t> sps;  // without start code
  std::vector<uint8_t> pps;
  // Further parameter sets with ids of their own, met in the stream.
  std::vector<std::vector<uint8_t>> extraSps;
  std::vector<std::vector<uint8_t>> extraPps;
  std::vector<uint8_t> extra;  // codec private data
};

// One sample of a track's table, in decode order.
struct MP4Entry {
  uint64_t pos;      // file position; slot offset from reservedDataStart with MOOV in advance
  int64_t cts;       // presentation time, microseconds
  int64_t duration;  // microseconds until MP4Writer_BuildSampleTimes, then time-scale units
  uint32_t size;
  int32_t reordered;          // -1 once the composition pass found it displayed before an earlier entry
  int32_t temporalReference;  // -1 when none
  uint32_t flags;             // MP4_SAMPLE_*
  int64_t dts;                // decode time given with the sample, microseconds; kBlockNoTime when none
};
static_assert(sizeof(MP4Entry) == 48);

struct MP4Track {
  MP4TrackDescription desc;
  int trackId = 0;              // 1-based
  int audioIndex = 0;           // 1, 2, ... for audio tracks, 0 otherwise
  MP4Entry* entries = nullptr;  // calloc'd table
  uint32_t entryCount = 0;
  uint32_t entryCapacity = 0;
  uint32_t reservedCount = 0;  // slots reserved in advance (MOOV in advance), else 0
  int64_t dtsStart = 0;        // microseconds
  int64_t duration = 0;        // microseconds
  int64_t lastDts = 0;         // microseconds
  uint64_t stcoPos = 0;        // first chunk offset inside the movie box
  bool useCo64 = false;
  SampleBlock* pendingPcm = nullptr;  // PCM not yet making a whole sample
  // When the track's first sample is shown (microseconds; outside the
  // broadcast modes, set when the durations are converted), and each entry's
  // composition offset in time-scale units (empty when every offset is 0).
  int64_t startTime = 0;
  std::vector<int32_t> compositionOffsets;
};

struct MP4Writer {
  // Derived from the mux mode by MP4Writer_SetMuxMode.
  uint32_t muxMode = 0;
  bool isMov = false;
  bool is3gp = false;
  bool isBroadcast = false;
  bool discreteAudio = false;  // computed when the movie box is built
  // Settings the sink fills before MP4Writer_Begin.
  uint32_t broadcastAudioMode = 0;
  bool fastStart = false;
  bool moovInAdvance = false;
  uint32_t advanceDuration = 0;    // seconds
  uint32_t maxVideoFrameSize = 0;  // bytes of one reserved video slot
  uint32_t audioFrameBytes = 0;    // bytes of one reserved audio slot
  double frameDuration = 0.0;      // seconds per video frame
  uint32_t gopFlags[kMP4GopPatternSize] = {};
  int32_t gopCtsOffsets[kMP4GopPatternSize] = {};  // microseconds
  uint32_t gopLength = 0;
  // A sample found every slot of its track filled: the reserved movie box
  // holds no more (set by MP4Writer_WriteSample).
  bool reservationFull = false;
  uint32_t writeTimecodeTrack = 0;
  uint32_t timecodeOverride = 0;
  uint32_t firstTimecode = 0;
  uint32_t timecodeRate = 0;
  uint32_t timecodeDropFrame = 0;
  // File positions.
  uint64_t mdatPos = 0;
  uint64_t timecodeSamplePos = 0;
  uint64_t pos = 0;                // current end of the file
  uint64_t reservedDataStart = 0;  // first reserved slot (MOOV in advance)
  uint64_t firstTrackMovieDuration = 0;
  // The timecode track's first chunk offset inside the last movie box built,
  // 0 when it has none (fast start moves it with the others).
  uint64_t timecodeStcoPos = 0;
  std::vector<MP4Track*> tracks;
  int audioTrackCounter = 0;
  hugefile* file = nullptr;       // the sink's; written only while open
  MP4Journal* journal = nullptr;  // the sink's recovery journal, when it keeps one
  AnnexBSample annexB;            // the sample path's, kept so its vectors are not allocated per sample
};

// --- Writer, tracks and file layout ---

// Frees the tracks and clears every position, mode and setting; keeps `file`.
HRESULT MP4Writer_Reset(MP4Writer* writer);
// Whether the writer has an open file to write.
bool MP4Writer_FileIsOpen(const MP4Writer* writer);
// Sample-entry code for a TrackFormat's codec id, or 0.
uint32_t MP4Writer_CodecTag(const BS::TrackFormat& format);
// Clears the description and sets kind and code.
void MP4Track_Init(MP4TrackDescription* desc, MP4TrackKind kind, uint32_t fourcc);
// Fills the description from a TrackFormat and, when given, the first access unit.
HRESULT MP4Track_FromFormat(MP4TrackDescription* desc, const BS::TrackFormat& format, const uint8_t* firstUnit,
                            size_t firstUnitLength);
// Adds a deep copy of the description; E_UNEXPECTED for an unsupported code or
// (MOOV in advance) a track beyond kMP4MaxAdvanceTracks, E_FAIL without memory.
// `added`, when given, receives the new track.
HRESULT MP4Writer_AddTrack(MP4Writer* writer, const MP4TrackDescription* desc, MP4Track** added = nullptr);
void MP4Track_Free(MP4TrackDescription* desc);
// Frees a track with its table and pending PCM.
void MP4Track_Delete(MP4Track* track);
// Sets the mux mode (its low byte; the higher bits are layout flags) and the
// flags derived from it; the timecode track stays only in the broadcast modes.
void MP4Writer_SetMuxMode(MP4Writer* writer, uint32_t muxMode);
// Writes the file's head; E_FAIL when a box could not be built or written.
HRESULT MP4Writer_Begin(MP4Writer* writer, uint32_t muxMode, bool resync);
// Completes the file and frees every track; the file stays open. E_FAIL when
// the movie box could not be built or any write to the file failed; a file
// that lost a write while samples came is finished with the samples it took.
HRESULT MP4Writer_Finish(MP4Writer* writer, bool freeWriter, bool fastStart, bool resync);
// A write to the writer's file has failed since it was opened.
bool MP4Writer_WriteFailed(const MP4Writer* writer);
// Keeps disk space for a sample of `sampleBytes` at the end of the media data
// and for the movie box that will list it, so that a disk that fills up still
// leaves room to finish the file; false (a failed write) without that room.
bool MP4Writer_KeepIndexRoom(MP4Writer* writer, uint64_t sampleBytes);
// Fills every track's table with reserved slots up to advanceDuration and
// builds the movie box over them; `slotBytes` receives the slots' total size.
BoxBuffer* MP4Writer_ReserveMoov(MP4Writer* writer, uint64_t dataStart, uint64_t* slotBytes, bool resync);

// --- Movie and track headers ---

BoxBuffer* MP4Writer_BuildMoov(MP4Writer* writer, uint64_t chunkOffsetDelta, bool resync);
BoxBuffer* MP4Writer_BuildTrak(MP4Writer* writer, MP4Track* track, uint64_t chunkOffsetDelta);
BoxBuffer* MP4Writer_MovieUserData(const MP4Writer* writer);
BoxBuffer* MP4Writer_ProfileBox(const MP4Writer* writer);
uint32_t MP4Writer_MovieTimescale(const MP4Writer* writer);
uint32_t MP4Writer_TrackTimescale(const MP4Writer* writer, const MP4Track* track);
// The track's duration in microseconds. In the broadcast modes it may correct
// the presentation time of the first track's last reference frame.
int64_t MP4Writer_TrackDuration(MP4Writer* writer, const MP4Track* track);
// Microseconds of leading preroll skipped by the edit list (broadcast modes);
// called once the durations are in time-scale units.
int64_t MP4Writer_StartOffset(const MP4Writer* writer, const MP4Track* track);
uint64_t MP4Writer_MovieDuration(MP4Writer* writer);  // movie time-scale units
// How a media track's samples sit in the movie, once its durations are in
// time-scale units: an empty edit while the movie runs before the track
// starts, then its media from `mediaTime` for `segmentDuration`.
struct MP4TrackEdit {
  int64_t emptyDuration = 0;    // movie time-scale units
  int64_t segmentDuration = 0;  // movie time-scale units
  int64_t mediaTime = 0;        // track time-scale units
  int64_t mediaDuration = 0;    // track time-scale units: the media header's duration
};
MP4TrackEdit MP4Writer_TrackEdit(MP4Writer* writer, const MP4Track* track);
// Timecode and timed-metadata tracks take their durations from the first track.
bool MP4Track_FollowsFirstTrack(const MP4Track* track);
uint64_t MP4Writer_FrameDuration(const MP4Track* track, uint64_t units);
// Microseconds in `scale` units, rounded to the nearest unit (0 for scale 0).
int64_t MP4Writer_ToUnits(int64_t us, int64_t scale);

// --- Sample tables ---

// Appends one entry; E_FAIL (entry not added) when the table cannot grow.
HRESULT AddSampleToStream(MP4Writer* writer, MP4Track* track, SampleBlock* block, uint64_t pos, uint32_t size,
                          int64_t cts, int64_t duration, uint32_t flags);
void MP4Writer_BuildSampleTimes(MP4Writer* writer, MP4Track* track);
int MP4Writer_ResyncVideo(MP4Writer* writer, MP4Track* video, MP4Track* audio);
BoxBuffer* MP4Writer_BuildStbl(MP4Writer* writer, MP4Track* track, uint64_t chunkOffsetDelta);
// Whether a track's table is written with 64-bit chunk offsets.
bool MP4Writer_NeedsCo64(const MP4Writer* writer);

// --- Sample path ---

// Writes or queues one sample and takes the block; E_FAIL (block not taken)
// when the block or its payload is missing, E_FAIL (block taken) when the
// sample was lost, a write to the file failed or (MOOV in advance) the
// track's reserved slots are all filled (`reservationFull`). An empty block
// is no sample: it is freed and S_OK answered.
HRESULT MP4Writer_WriteSample(MP4Writer* writer, MP4Track* track, SampleBlock* block, bool final);
// A block holding one "onFI" timed-metadata record; null without memory.
SampleBlock* MP4Sample_NewOnFI(int64_t seconds, int64_t microseconds);
