// CMP4Sink: opening and closing the sink, the parsers, and track selection
// with the GOP analysis of a movie box reserved in advance.
#include "core/plugins/isowriter/sink/mp4_sink.h"

#include <cmath>
#include <ctime>
#include <memory>
#include <utility>

#include "common/debuglog.h"
#include "core/plugins/isowriter/box/mp4_imx.h"
#include "winbase/text.h"
#include "writer/parsers/parser_mpeg2video.h"
#include "writer/parsers/parser_pass.h"
#include "writer/parsers/parser_pcm.h"

namespace {

constexpr LONG kMpegVideoBufferBytes = 0x1400000;
constexpr LONG kPassVideoBufferBytes = 0x500000;
constexpr LONG kAudioBufferBytes = 0x100000;
constexpr LONG kCuttingMode = 0;
constexpr int kLowByte = 0xFF;
// The automatic reserved video slot in the XDCAM and MPEG-2 modes: a 32nd of
// a second at the track's bit rate.
constexpr LONG kBitrateToFrameSize = 32;

// A range test, so it depends on the numeric order of the mode values.
bool IsBroadcastMode(int mode) { return mode >= int{MP4MUXTYPE_XDCAM} && mode <= int{MP4MUXTYPE_MPEG2_MOV}; }

LONG BufferOr(LONG maxUnitSize, LONG fallback) {
  // INT_MAX and values of 0 or less count as no size given.
  return maxUnitSize != INT_MAX && maxUnitSize > 0 ? maxUnitSize : fallback;
}

BS::CBaseParser* NewPassParser(LONG bufferBytes) {
  auto parser = std::make_unique<BS::CParserPass>();
  // Ownership passes to the caller on success; on failure the unique_ptr frees the parser and the
  // caller gets null.
  return parser->Initialize(bufferBytes) ? parser.release() : nullptr;
}

BS::CBaseParser* NewMpegVideoParser(const BS::TrackFormat& format, LONG modeFlags) {
  auto parser = std::make_unique<BS::CParserMPEG2Video>(0, 0, 1, 1);
  parser->SetTrackFormat(&format);
  return parser->Initialize(kMpegVideoBufferBytes, modeFlags) ? parser.release() : nullptr;
}

BS::CBaseParser* NewPcmParser(const BS::TrackFormat& format) {
  auto parser = std::make_unique<BS::CParserPCM>();
  parser->SetTrackFormat(&format);
  return parser->Initialize(kAudioBufferBytes) ? parser.release() : nullptr;
}

const wchar_t* ContainerLogLine(int container) {
  switch (container) {
    case MP4MUXTYPE_3GP: return L"mp4 3gp mode";
    case MP4MUXTYPE_MOV: return L"mp4 mov mode";
    case MP4MUXTYPE_M4V: return L"mp4 m4v/ipod mode";
    default: return nullptr;
  }
}

}  // namespace

CMP4Sink::CMP4Sink() {
  MP4Writer_Reset(&writer_);
  writer_.file = &file_;
}

CMP4Sink::~CMP4Sink() {
  Cleanup();
  CloseWriter();
  MP4Writer_Reset(&writer_);
  // GetOutputPacket clears outputUnit_, so a unit still held here was never fetched and is the
  // sink's to free.
  BS::FreeMediaPacket(outputUnit_);
}

void CMP4Sink::SetStatusNotifier(MP4StatusNotifier notifier) {
  COwnedLockGuard guard(sink_lock_);
  notifier_ = std::move(notifier);
}

bool CMP4Sink::SetNextFileName(const wchar_t* name) {
  if (!name) return false;
  std::string narrow = winbase::ToNarrow(name);
  // The limit applies to the bytes of the converted name, not its characters. The conversion is
  // done before the lock is taken, which is then held just for the move.
  if (narrow.size() >= SegmentFileNames::kMaxNameBytes) return false;
  std::lock_guard guard(nextNameLock_);
  nextFileName_ = std::move(narrow);
  return true;
}

bool CMP4Sink::Close() {
  BS::CBaseSink::Close();
  CloseWriter();
  return true;
}

BS::CBaseParser* CMP4Sink::CreateParser(BS::track_t* track) {
  const bool video = track->track_type == BS::kTrackVideo;
  const bool audio = track->track_type == BS::kTrackAudio;
  // This case comes before the IMX one, so IMX with a reserved movie box gets the MPEG video
  // parser as well. The analysis needs it for the frame rate, and RecutAudio finds its tracks by
  // their CParserPCM.
  if (moovInAdvance_) {
    if (video) return NewMpegVideoParser(track->format, kCuttingMode);
    return audio ? NewPcmParser(track->format) : nullptr;
  }
  if (video && settings_.muxMode == MP4MUXTYPE_IMX) {
    return NewPassParser(BufferOr(track->format.max_video_unit_size, kPassVideoBufferBytes));
  }
  if (video) {
    // A start code in Annex B H.264 is followed by a NAL header below 0x80 and
    // never of type 0: it holds no MPEG video header, so the scan is skipped.
    const LONG headers = track->format.codec_id == BS::kCodecH264 ? BS::CParserMPEG2Video::kNoHeaders
                                                                   : BS::CParserMPEG2Video::kHeadersOnce;
    return NewMpegVideoParser(track->format, BS::CParserMPEG2Video::kChunkMode | headers);
  }
  return audio ? NewPassParser(BufferOr(track->format.max_audio_unit_size, kAudioBufferBytes)) : nullptr;
}

bool CMP4Sink::OpenWriter(void* params) {
  // A file still open is closed before the settings it was opened with are overwritten.
  CloseFile();
  settings_ = *static_cast<const MP4SinkSettings*>(params);
  segmentStart_ = 0;
  segmentCounter_ = 0;
  // INT64_MIN marks that there is no base time; a given one can't collide with it because negative
  // values are raised to 0.
  amf0BaseTime_ = settings_.amf0TimecodeTrack == 1 ? std::max<LONGLONG>(settings_.amf0FirstTimecode, 0) : INT64_MIN;
  lastAmf0Time_ = INT64_MIN;
  amf0Spacing_ = settings_.amf0TimecodeInterval;
  frameDuration_ = -1.0;
  maxVideoFrameSize_ = 0;
  segmentMode_ = SegmentMode::kNone;
  moovInAdvance_ = gopAnalysed_ = false;
  gop_.Clear();
  // The order matters: ResolveName can add the small-files flag for a numbered pattern, and
  // ApplyModeFlags reads that flag before it reduces muxMode to the container variant.
  if (!ResolveName() || !ApplyModeFlags()) return false;
  MP4Writer_Reset(&writer_);
  trackMap_.clear();
  metadataTracks_.clear();
  outputFailed_ = false;
  recordingActive_ = false;
  // No file is opened yet; SelectNextTrack does that once the tracks are ready.
  open_ = openPending_ = true;
  return true;
}

// The time placeholder, the path limit and the numbered-file pattern.
bool CMP4Sink::ResolveName() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::wstring named = ReplaceTimePlaceholder(settings_.fileName, local);
  timeStamped_ = named != settings_.fileName;
  fileName_ = winbase::ToNarrow(named);
  if (fileName_.size() >= SegmentFileNames::kMaxNameBytes) {
    orvaDbgLog(ERROR, 0, L"MP4Sink: Error: the file name is longer than %d bytes",
               int{SegmentFileNames::kMaxNameBytes});
    return false;
  }
  names_.emplace(fileName_);
  // A number directive in the name switches numbered segments on even if the mode did not ask for
  // them.
  if (names_->kind() == SegmentFileNames::Kind::kPattern) settings_.muxMode |= MP4MUXTYPE_MP4_SMALL_FILES;
  if (names_->kind() == SegmentFileNames::Kind::kWrongPattern)
    orvaDbgLog(TRACE, 1, L"The given file pattern is wrong.");
  return true;
}

// Segment mode, MOOV in advance and the container variant.
bool CMP4Sink::ApplyModeFlags() {
  // The low byte is the container mode; the flags sit above it.
  const int lowByte = settings_.muxMode & kLowByte;
  if (settings_.muxMode & MP4MUXTYPE_MP4_SMALL_FILES) {
    segmentMode_ = SegmentMode::kNumbered;
    orvaDbgLog(TRACE, 1, L"mp4 MP4MUXTYPE_MP4_SMALL_FILES - duration=%d", static_cast<int>(settings_.segmentDuration));
  } else {
    settings_.segmentDuration = 0;
  }
  if (settings_.muxMode & MP4MUXTYPE_MP4_MOOV_ADVANCE) {
    // Only the broadcast modes analyse the GOP that unblocks the writing.
    if (!IsBroadcastMode(lowByte)) {
      orvaDbgLog(ERROR, 0, L"MP4Sink: Error: MOOV in advance needs a broadcast mode (6 to 8), mode %d refused",
                 lowByte);
      return false;
    }
    // Replaces kNumbered if both flags are set, so the reserved movie box wins and the check for
    // differing names below is skipped.
    segmentMode_ = SegmentMode::kMoovInAdvance;
    moovInAdvance_ = true;
    orvaDbgLog(TRACE, 1, L"mp4 MP4MUXTYPE_MP4_MOOV_ADVANCE");
  }
  const int container = ResolveContainer(lowByte, fileName_);
  if (container != lowByte && ContainerLogLine(container)) orvaDbgLog(TRACE, 1, ContainerLogLine(container));
  // From here on muxMode is a plain value from 1 to 8, which CreateParser and AutomaticFrameSize
  // compare directly. The flags live on in segmentMode_ and moovInAdvance_.
  settings_.muxMode = container;
  if (segmentMode_ == SegmentMode::kNumbered && !names_->NamesDiffer()) {
    orvaDbgLog(ERROR, 0, L"The given file pattern is wrong.");
    return false;
  }
  return true;
}

void CMP4Sink::CloseWriter() {
  COwnedLockGuard guard(sink_lock_);
  // Cleared under the lock, so a later SelectNextTrack does not open a file again.
  open_ = false;
  CloseFile();
}

BS::track_t* CMP4Sink::SelectNextTrack(bool final) {
  COwnedLockGuard guard(sink_lock_);
  // No unit is handed out until the analysis has finished, so the first file opens with the
  // pattern, frame duration and frame size already set.
  if (moovInAdvance_ && !gopAnalysed_ && !AnalyseGop(final)) return nullptr;
  if (!TracksReady(final)) return nullptr;
  BS::track_t* track = EarliestTrack();
  if (!track) return nullptr;
  if (open_ && openPending_) {
    // Cleared before the attempt, so a failed open is not repeated at the next selection. When
    // recording on the fly, no file is opened here at all.
    openPending_ = false;
    if (!settings_.recordOnTheFly && !OpenAtFirstSelection()) return nullptr;
  }
  return track;
}

bool CMP4Sink::OpenAtFirstSelection() {
  // Both arguments are null because no unit has left its queue yet.
  if (segmentMode_ == SegmentMode::kNumbered) return OpenNextSegment(nullptr, nullptr);
  return OpenNamedFile(fileName_, nullptr, nullptr);
}

bool CMP4Sink::TracksReady(bool final) const {
  bool any = false;
  bool all = true;
  for (const auto& track : tracks_) {
    any = any || !track->queue.empty();
    // A track that ended or that its pin's watchdog found idle holds nobody back.
    if (track->queue.size() < 2 && !track->end_of_stream && track->active) all = false;
  }
  // Queues of 3 and 1 units on active tracks wait, 2 and 2 go ahead; with `final` one unit on one
  // track is enough.
  return any && (final || all);
}

BS::track_t* CMP4Sink::EarliestTrack() const {
  BS::track_t* earliest = nullptr;
  for (const auto& track : tracks_) {
    // A front unit without a decode time can't be compared, so its track is passed over.
    if (track->queue.empty() || track->queue.front()->dts == BS::kNoTime) continue;
    // The strict comparison settles a tie in favour of the track that comes first in the list.
    if (!earliest || track->queue.front()->dts < earliest->queue.front()->dts) earliest = track.get();
  }
  return earliest;
}

bool CMP4Sink::AnalyseGop(bool final) {
  for (const auto& track : tracks_) {
    // Two units are the least that can show a whole GOP, a first unit and the sync unit after it;
    // at the end of the stream one is enough.
    if (track->track_type != BS::kTrackVideo || track->queue.size() < (final ? 1u : 2u)) continue;
    if (AnalyseTrackGop(*track, final)) return true;
  }
  if (final && !gopAnalysed_) {
    // The stream ended before a GOP could be read: the open then fails with
    // its status instead of leaving the units queued.
    orvaDbgLog(ERROR, 0, L"MP4Sink: Error: MOOV in advance: no GOP, frame rate or frame size could be read");
    gopAnalysed_ = true;
  }
  // True also after the failure above, where frameDuration_ or maxVideoFrameSize_ may still be
  // unset, so a true result does not prove that the values are usable.
  return gopAnalysed_;
}

bool CMP4Sink::AnalyseTrackGop(BS::track_t& track, bool final) {
  const GopRead read = ReadGop(track.queue, final, &gop_);
  if (read == GopRead::kNotYet) return false;
  if (read == GopRead::kCut) {
    orvaDbgLog(TRACE, 1, L"MOOV in advance GOP longer than %d frames: its first %d frames are the pattern",
               kMP4GopPatternSize, kMP4GopPatternSize);
  }
  orvaDbgLog(TRACE, 1, L"MOOV in advance GOP structure size %d", gop_.length);
  orvaDbgLogA(TRACE, 1, "MOOV in advance GOP structure %s", GopText(gop_).c_str());
  BS::TrackFormat format;
  track.parser->GetTrackFormat(&format);
  // A rate near 0 would make the division useless, so frameDuration_ then keeps its old value, -1
  // after an open, and the check below refuses the track. 25 frames a second give 0.04.
  if (std::fabs(format.video.frame_rate) > 0.001) frameDuration_ = 1.0 / format.video.frame_rate;
  if (settings_.maxVideoFrameSize != 0) {
    maxVideoFrameSize_ = settings_.maxVideoFrameSize;
    orvaDbgLog(TRACE, 1, L"MOOV in advance use MaxVideoFrameSize=%d", maxVideoFrameSize_);
  } else {
    maxVideoFrameSize_ = AutomaticFrameSize(track);
    orvaDbgLog(TRACE, 1, L"MOOV in advance MaxVideoFrameSize automatically set to %d", maxVideoFrameSize_);
  }
  // gopAnalysed_ stays false, so a later call reads the pattern afresh; ReadGop clears gop_ before
  // filling it.
  if (frameDuration_ <= 0 || maxVideoFrameSize_ <= 0) return false;
  gopAnalysed_ = true;
  // Reached once per open, as gopAnalysed_ now keeps SelectNextTrack from calling the analysis
  // again.
  RecutAudio();
  return true;
}

// XDCAM and MPEG-2: a 32nd of the bit rate (the connection's; the sequence
// header's, often its maximum, only without one). IMX: the first frame, at
// least the D-10 frame size the box writer wraps every frame to.
LONG CMP4Sink::AutomaticFrameSize(const BS::track_t& track) const {
  BS::TrackFormat format;
  track.parser->GetTrackFormat(&format);
  const LONG bitrate = track.format.bitrate > 0 ? track.format.bitrate : format.video.bitrate;
  // A rate of 50000000 gives 1562500. With no rate known the result is 0, which AnalyseTrackGop
  // refuses.
  if (settings_.muxMode != MP4MUXTYPE_IMX) return bitrate / kBitrateToFrameSize;
  const auto wrapped = static_cast<LONG>(MP4Writer_ImxFrameSize(bitrate));
  // front() needs a queued unit, which AnalyseGop has made sure of.
  return std::max(track.queue.front()->size, wrapped);
}

// Each audio unit holds one video frame's samples from now on: the PCM
// parsers cut what they hold and what is queued again.
void CMP4Sink::RecutAudio() {
  for (const auto& track : tracks_) {
    auto* pcm = dynamic_cast<BS::CParserPCM*>(track->parser.get());
    if (!pcm) continue;
    // At 0.04 s and 48000 Hz a unit comes to 1920 sample frames.
    pcm->SetFrameDuration(frameDuration_);
    // What the parser still holds is newer than the queued units, so it is drained to the back of
    // the queue first and the audio stays in order.
    BS::MediaPacket* unit = nullptr;
    while (pcm->GetAccessUnit(&unit, true)) track->queue.push_back(unit);
    std::deque<BS::MediaPacket*> old;
    // The swap leaves the track's queue empty, so the recut units enter it in order while the old
    // ones are read from `old`.
    old.swap(track->queue);
    // The parser must start over here, since the units it is about to get include audio it has
    // already been given.
    pcm->Reset(0);
    for (BS::MediaPacket* chunk : old) {
      pcm->PutChunk(chunk);
      BS::FreeMediaPacket(chunk);
      while (pcm->GetAccessUnit(&unit, false)) track->queue.push_back(unit);
    }
  }
}

bool CMP4Sink::GetOutputPacket(BS::MediaPacket** packet) {
  if (!packet || !outputUnit_) return false;
  *packet = outputUnit_;
  // Ownership goes to the caller, who gives the unit back through ReleaseOutputPacket; clearing
  // the member keeps the destructor from freeing it a second time.
  outputUnit_ = nullptr;
  return true;
}

void CMP4Sink::ReleaseOutputPacket(BS::MediaPacket* packet) { BS::FreeMediaPacket(packet); }
