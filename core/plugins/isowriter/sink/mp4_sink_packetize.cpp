// CMP4Sink: one unit per call: on-the-fly recording, numbered segments, and
// the unit written as a sample with the AMF0 timecodes due.
#include <chrono>

#include "common/debuglog.h"
#include "core/plugins/isowriter/sink/mp4_sink.h"
#include "core/plugins/isowriter/sink/mp4_unit_types.h"
#include "winbase/text.h"

namespace {

constexpr int64_t kUsPerMs = 1000;

int64_t ToBlockTime(LONGLONG ms, LONGLONG origin) {
  return ms == BS::kNoTime ? kBlockNoTime : (ms - origin) * kUsPerMs;
}

LONGLONG UtcNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

bool CMP4Sink::PacketizeTrack(BS::track_t* track) {
  COwnedLockGuard guard(sink_lock_);
  if (track->queue.empty()) return false;
  BS::MediaPacket* unit = track->queue.front();
  track->queue.pop_front();
  BS::FreeMediaPacket(outputUnit_);
  outputUnit_ = unit;  // handed out and freed by the framework
  if (settings_.recordOnTheFly && !recordControl_) {
    if (recordingActive_) CloseFile();
    recordingActive_ = false;
    return true;
  }
  RefineFrameType(unit, track->format.codec_id);
  if (settings_.recordOnTheFly && !recordingActive_) return StartRecording(track, unit);
  if (segmentMode_ == SegmentMode::kNumbered) return ApplySegmentRules(track, unit);
  WriteUnit(track, unit);
  return true;
}

// Units whose kind decides where files start: video, or every unit of a
// sink without video; with on-the-fly recording audio only when it is the
// only track.
bool CMP4Sink::IsTestedForSegments(const BS::track_t& track) const {
  bool hasVideo = false;
  for (const auto& other : tracks_) hasVideo = hasVideo || other->track_type == BS::kTrackVideo;
  if (!hasVideo && !settings_.recordOnTheFly) return true;
  return track.track_type == BS::kTrackVideo || (track.track_type == BS::kTrackAudio && tracks_.size() == 1);
}

// On the fly, the first unit that may start a file starts the recording;
// units before it are dropped.
bool CMP4Sink::StartRecording(BS::track_t* track, BS::MediaPacket* unit) {
  if (!IsTestedForSegments(*track) || !StartsFile(*unit, track->track_type, track->format.codec_id)) return true;
  {
    std::lock_guard guard(nextNameLock_);
    if (!nextFileName_.empty()) {
      fileName_ = std::move(nextFileName_);
      nextFileName_.clear();
      names_.emplace(fileName_);
    }
  }
  const bool opened =
      segmentMode_ == SegmentMode::kNumbered ? OpenNextSegment(track, unit) : OpenNamedFile(fileName_, track, unit);
  if (!opened) return false;
  segmentStart_ = unit->dts;
  lastAmf0Time_ = INT64_MIN;
  recordingActive_ = true;
  WriteUnit(track, unit);
  return true;
}

// Numbered files: a unit that may start a file and lies more than the
// segment duration past the segment's start opens the next file.
bool CMP4Sink::ApplySegmentRules(BS::track_t* track, BS::MediaPacket* unit) {
  if (!IsTestedForSegments(*track) || unit->dts == BS::kNoTime) {
    WriteUnit(track, unit);
    return true;
  }
  const LONGLONG elapsed = unit->dts - segmentStart_;
  orvaDbgLog(TRACE, 5, L"MP4: Timing lastDts=%I64d lastStart=%I64d diff=%I64d seg=%I64d)", unit->dts, segmentStart_,
             elapsed, settings_.segmentDuration);
  if (elapsed > settings_.segmentDuration) {
    if (!StartsFile(*unit, track->track_type, track->format.codec_id)) {
      orvaDbgLog(TRACE, 5, L"MP4: New Segment - waiting for I Frame (%d / %I64d %I64d)", track->index, unit->dts,
                 segmentStart_);
    } else {
      orvaDbgLog(TRACE, 1, L"MP4: New Segment (%I64d > %I64d)", elapsed, settings_.segmentDuration);
      const std::wstring finished = winbase::ToWide(fileName_);
      CloseFile();
      if (outputFailed_) return false;
      SendStatus(kMP4StatusSegmentDone, finished);
      if (!OpenNextSegment(track, unit)) return false;
      segmentStart_ = unit->dts;
      lastAmf0Time_ = INT64_MIN;
    }
  }
  WriteUnit(track, unit);
  return true;
}

// The unit as a sample of its writer track, with the AMF0 timecodes due.
void CMP4Sink::WriteUnit(BS::track_t* track, BS::MediaPacket* unit) {
  MP4Track* target = track->index < static_cast<int>(trackMap_.size()) ? trackMap_[track->index] : nullptr;
  if (!target || !file_.IsOpen()) return;
  // The writer copies the unit's bytes as it reshapes them; the unit outlives the call.
  SampleBlock* block = block_View(unit->data, static_cast<size_t>(unit->size));
  if (!block) return;
  block->pts = ToBlockTime(unit->pts, segmentStart_);
  block->dts = ToBlockTime(unit->dts, segmentStart_);
  block->flags = SampleFlags(*unit);
  block->temporalReference = unit->temporal_reference;
  if (!track->queue.empty() && unit->pts != BS::kNoTime && track->queue.front()->pts != BS::kNoTime) {
    block->length = (track->queue.front()->pts - unit->pts) * kUsPerMs;
  }
  WriteBlock(target, block, false);
  if (!metadataTracks_.empty()) WriteAmf0Samples(*unit);
}

void CMP4Sink::WriteAmf0Samples(const BS::MediaPacket& unit) {
  if (amf0BaseTime_ == INT64_MIN) amf0BaseTime_ = UtcNowMs();
  if (unit.dts == BS::kNoTime) return;
  if (lastAmf0Time_ != INT64_MIN && unit.dts < lastAmf0Time_ + amf0Spacing_) return;
  lastAmf0Time_ = unit.dts;
  const LONGLONG clock = amf0BaseTime_ + unit.dts;
  for (MP4Track* track : metadataTracks_) {
    SampleBlock* block = MP4Sample_NewOnFI(clock / 1000, clock % 1000 * kUsPerMs);
    if (!block) return;
    block->pts = ToBlockTime(unit.pts, segmentStart_);
    block->dts = ToBlockTime(unit.dts, segmentStart_);
    block->length = 0;
    WriteBlock(track, block, false);
  }
}

// A write the file could not take, or a sample past the movie box reserved
// in advance, ends the recording with what the file holds.
void CMP4Sink::WriteBlock(MP4Track* track, SampleBlock* block, bool final) {
  if (MP4Writer_WriteSample(&writer_, track, block, final) == S_OK) return;
  if (writer_.reservationFull) {
    orvaDbgLog(ERROR, 0, L"MP4Sink: Error: the movie box reserved in advance holds %d s: the recording stops",
               static_cast<int>(settings_.advanceDuration));
    CloseFile();
    ReportWriteFailure();
  } else if (MP4Writer_WriteFailed(&writer_)) {
    CloseFile();
  }
}
