// CNetTSSink::PacketizeTrack: what one pass of the multiplex thread writes
// before and with one packet of the chosen track. Every step checks for room
// in the output buffer; a step that finds it full leaves the rest to the
// next pass, after the buffer went out.
//
// Threads and locks: the multiplex pass (under the interleave lock) runs
// here with the sink lock, which it leaves while it writes a run of a
// variable-rate unit's packets (see net_ts_sink.h).
#include <utility>

#include "common/debuglog.h"
#include "core/plugins/tspush/mux/ts_random_access.h"
#include "core/plugins/tspush/sink/net_ts_sink.h"
#include "writer/track_format.h"

namespace {

MPEG2TSSpecificData& TsDataOf(const BS::track_t& track) {
  return *static_cast<MPEG2TSSpecificData*>(track.track_data.get());
}

double Seconds(LONGLONG ms) { return static_cast<double>(ms) / 1000.0; }

// Leaves the sink lock for as long as it lives; the lock is held once.
class SinkLockLeft {
 public:
  explicit SinkLockLeft(COwnedLock& lock) : lock_(lock) { lock_.Unlock(); }
  ~SinkLockLeft() { lock_.Lock(); }
  SinkLockLeft(const SinkLockLeft&) = delete;
  SinkLockLeft& operator=(const SinkLockLeft&) = delete;

 private:
  COwnedLock& lock_;
};

}  // namespace

// Writes the head unit's packets, each after what is due before it, until
// the unit is done or the buffer is full. The track keeps its turn for the
// whole unit: its head decode time stays the earliest while the unit lasts.
// The unit leaves the queue for the track's data first, so a Flush that
// empties the queues meanwhile does not free it. At variable rate the checks
// find nothing new between them (ChecksDueAfter), and the packets up to the
// next round of checks are written without the sink lock, which a streaming
// thread takes to queue its units; at constant rate every packet has its
// checks, and the whole unit is written under the lock.
bool CNetTSSink::PacketizeTrack(BS::track_t* track) {
  COwnedLockGuard guard(sink_lock_);
  DropFlushedUnits();
  MPEG2TSSpecificData& data = TsDataOf(*track);
  if (!data.unit) {
    if (track->queue.empty()) return false;
    data.unit.reset(track->queue.front());
    track->queue.pop_front();
  }
  if (outputFailed_) return DropUnit(data);
  BS::MediaPacket* const unit = data.unit.get();
  if (data.bytes_sent == 0) BridgeDecodeTimes(*track, unit);
  DriveMuxClock(*track, *unit);
  // The buffer goes out first when it is full or a segment ends.
  bool unitDone = false;
  for (bool checksDue = true; !unitDone && !packetizer_.IsBufferFull() && !segmentSwitch_;) {
    if (checksDue) {
      RepeatTables();
      if (!WriteQueuedSections() || CutSegmentBefore(*track, *unit)) break;
      if (!WriteDuePcrPackets(track) || packetizer_.IsBufferFull()) break;
    }
    if (packetizer_.IsConstantRate()) {
      const double lastPcrTime = packetizer_.LastPcrTime();
      unitDone = WriteMediaPacket(track, *unit);
      KeepConstantRate();
      checksDue = ChecksDueAfter(lastPcrTime);
      continue;
    }
    SinkLockLeft unlocked(sink_lock_);
    do {
      const double lastPcrTime = packetizer_.LastPcrTime();
      unitDone = WriteMediaPacket(track, *unit);
      checksDue = ChecksDueAfter(lastPcrTime);
    } while (!unitDone && !checksDue && !packetizer_.IsBufferFull());
  }
  if (unitDone) DropUnit(data);
  return true;
}

// Whether the checks before the next packet of the unit can find anything to
// do. At variable rate the mux clock stands still within a unit, so after
// one round of checks they only find something new once a packet moved the
// last PCR time (a PCR was written) or the tables fall due; past its first
// packet a unit starts no segment. At constant rate the packet clock moves
// with every packet, so the checks run before each one.
bool CNetTSSink::ChecksDueAfter(double lastPcrTime) const {
  if (packetizer_.IsConstantRate() || packetizer_.LastPcrTime() != lastPcrTime) return true;
  const double clock = packetizer_.MuxClock();
  return clock < lastPsiTime_ || clock - lastPsiTime_ > params_.psi_interval;
}

// The unit written (or, on a stopped output, not written) goes; a stopped
// output takes nothing more: the queues drain without writing.
bool CNetTSSink::DropUnit(MPEG2TSSpecificData& data) {
  data.bytes_sent = 0;
  data.unit.reset();
  return true;
}

// After a Flush that reset the stream, the units taken off the queues go
// too, and every track's next packet starts a unit.
void CNetTSSink::DropFlushedUnits() {
  if (!std::exchange(unitsFlushed_, false)) return;
  for (const auto& track : tracks_) DropUnit(TsDataOf(*track));
}

void CNetTSSink::BridgeDecodeTimes(const BS::track_t& track, BS::MediaPacket* unit) {
  if (discontinuityMode_ <= 0) return;
  const bool video = track.track_type == BS::kTrackVideo;
  DecodeTimeBridge& bridge = video ? videoBridge_ : audioBridge_;
  const LONGLONG source = bridge.Apply(unit);
  if (video) {
    orvaDbgLog(TRACE, 8, L"DTS Video: %I64d + %I64d = %I64d  /  %I64d  /  %I64d", source, bridge.Offset(), unit->dts,
               bridge.PreviousSource(), bridge.LastWritten());
  } else {
    orvaDbgLog(TRACE, 2, L"DTS Audio: %I64d + %I64d = %I64d  /  %I64d  /  %I64d", source, bridge.Offset(), unit->dts,
               bridge.PreviousSource(), bridge.LastWritten());
  }
}

// Video drives the mux clock; audio only when there is no video (left).
void CNetTSSink::DriveMuxClock(const BS::track_t& track, const BS::MediaPacket& unit) {
  if (unit.dts == BS::kNoTime) return;
  const BS::track_t& first = *tracks_.front();
  const bool noVideoLeft = tracks_.size() == 1 || (first.end_of_stream && !HeadUnit(first));
  if (track.track_type == BS::kTrackVideo || noVideoLeft) packetizer_.SetMuxClock(Seconds(unit.dts));
}

void CNetTSSink::RepeatTables() {
  const double clock = packetizer_.IsConstantRate() ? packetizer_.ConstantRatePcrTime() : packetizer_.MuxClock();
  if (clock < lastPsiTime_) {
    orvaDbgLog(TRACE, 1, L"Resetting PSI");
    lastPsiTime_ = -1.0;
  }
  if (packetizer_.LastPcrTime() > packetizer_.MuxClock()) {
    orvaDbgLog(TRACE, 1, L"Resetting DTS");
    packetizer_.ResetLastPcrTime();
  }
  if (clock - lastPsiTime_ <= params_.psi_interval) return;
  orvaDbgLog(TRACE, 5, L"Creating PAT and PMT Data %f %f %f", clock, lastPsiTime_, params_.psi_interval);
  const double muxClock = packetizer_.MuxClock();
  tables_[kPat]->queue.push_back(BuildPatSection(ids_, muxClock));
  tables_[kPmt]->queue.push_back(BuildPmtSection(ids_, tracks_, muxClock));
  if (packetizer_.IsConstantRate()) {
    tables_[kSdt]->queue.push_back(BuildSdtSection(ids_, providerName_, serviceName_, muxClock));
  }
  lastPsiTime_ = clock;
}

bool CNetTSSink::WriteQueuedSections() {
  static constexpr const wchar_t* kNames[kTableCount] = {L"Writing PAT", L"Writing PMT", L"Writing SDT"};
  for (int i = 0; i < kTableCount; ++i) {
    BS::track_t& table = *tables_[i];
    while (!table.queue.empty()) {
      BS::MediaPacket* section = table.queue.front();
      if (!section) {  // a section that could not be built
        table.queue.pop_front();
        continue;
      }
      if (!WriteDuePcrPackets(&table) || packetizer_.IsBufferFull()) return false;
      if (TsDataOf(table).bytes_sent == 0) orvaDbgLog(TRACE, 5, kNames[i]);
      packetizer_.PacketizeTrackData(&table, section, false, false);
      if (TsDataOf(table).bytes_sent < section->size) continue;
      TsDataOf(table).bytes_sent = 0;
      table.queue.pop_front();
      BS::FreeMediaPacket(section);
    }
  }
  return true;
}

bool CNetTSSink::WriteMediaPacket(BS::track_t* track, const BS::MediaPacket& unit) {
  packetizer_.PacketizeTrackData(track, &unit, true, true);
  return TsDataOf(*track).bytes_sent >= unit.size;
}

// PCR-only packets while the packetizer asks for one before a packet of `next`.
bool CNetTSSink::WriteDuePcrPackets(const BS::track_t* next) {
  BS::track_t* pcrTrack = PcrTrack();
  while (pcrTrack && packetizer_.NeedsPcrPacket(next)) {
    if (!packetizer_.WritePcrPacket(pcrTrack)) return false;
  }
  return true;
}

// Null packets while the packet clock is behind the mux clock.
bool CNetTSSink::KeepConstantRate() {
  if (!packetizer_.IsConstantRate()) return true;
  while (packetizer_.PacketClock() < packetizer_.MuxClock()) {
    if (!WriteDuePcrPackets(nullptr)) return false;
    if (packetizer_.PacketClock() >= packetizer_.MuxClock()) break;
    if (!packetizer_.WritePadding()) return false;
  }
  return true;
}

BS::track_t* CNetTSSink::PcrTrack() const {
  for (const auto& track : tracks_) {
    if (TsDataOf(*track).pcr_carrier) return track.get();
  }
  return nullptr;
}

// A segment starts at a video unit a decoder can start at (an IDR picture, a
// sequence header) whose first byte is still to be written, once the open segment lasts the segment size (rounded). The
// buffer then goes out with what it holds and the next file begins with the
// program tables and a PCR before this unit.
bool CNetTSSink::CutSegmentBefore(const BS::track_t& track, const BS::MediaPacket& unit) {
  if (params_.output_kind != kOutputFile || params_.segment_size <= 0) return false;
  if (track.track_type != BS::kTrackVideo || TsDataOf(track).bytes_sent != 0) return false;
  if (!IsRandomAccessUnit(track.format.codec_id, unit)) return false;
  const double clock = packetizer_.MuxClock();
  if (segmentStart_ < 0.0) segmentStart_ = clock;
  const int segmentTime = static_cast<int>(clock - segmentStart_ + 0.5);
  orvaDbgLog(TRACE, 3, L"GOP border found - segment time: %d = %I64f - %I64f", segmentTime, clock, segmentStart_);
  if (segmentTime < params_.segment_size) return false;
  segmentStart_ = clock;
  segmentSwitch_ = true;
  packetizer_.ResetLastPcrTime();
  lastPsiTime_ = -1.0;
  return true;
}
