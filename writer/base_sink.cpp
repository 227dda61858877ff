#include "writer/base_sink.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/debuglog.h"
#include "winbase/thread.h"
#include "writer/parsers/base_parser.h"
#include "writer/room_wait.h"

namespace BS {
namespace {

constexpr DWORD kIdleSleepMs = 10;            // multiplex thread while the sink is closed
constexpr DWORD kDataWaitMs = 5;              // multiplex thread after a pass that wrote nothing
constexpr LONGLONG kMaxQueueSpanMs = 3000;    // WaitForTrack holds longer queues
constexpr LONGLONG kMaxPacingAheadMs = 5000;  // a time this far ahead is not waited for
constexpr int kDisorderLookahead = 5;
constexpr int kWakeBatchUnits = 32;  // units queued per wake-up for output that is not live
constexpr DWORD kThreadStopWaitMs = 1000;

}  // namespace

track_t::track_t(int trackType, const TrackFormat& trackFormat, CBaseSink* owner, int trackIndex, CBaseTrackData* data)
    : track_type(trackType), format(trackFormat), sink(owner), index(trackIndex), track_data(data) {}

track_t::~track_t() {
  ClearPacketQueue(queue);
  ClearPacketQueue(incoming);
}

CBaseSink::CBaseSink() = default;

CBaseSink::~CBaseSink() {
  orvaDbgLog(TRACE, 3, L"CBaseSink::~CBaseSink");
  multiplex_thread_.Stop(kThreadStopWaitMs);
  tracks_.clear();
  orvaDbgLog(TRACE, 3, L"CBaseSink::~CBaseSink: leaving");
}

bool CBaseSink::Lock() {
  sink_lock_.Lock();
  return true;
}

bool CBaseSink::Unlock() {
  sink_lock_.Unlock();
  return true;
}

bool CBaseSink::AddTrack(const TrackFormat& format, int trackType, CBaseTrackData* trackData) {
  auto track = std::make_unique<track_t>(trackType, format, this, static_cast<int>(tracks_.size()), trackData);
  track->parser.reset(CreateParser(track.get()));
  if (!track->parser) return false;
  track->parser->SetBitrate(format.bitrate);
  track->parser->SetParam(format.param);
  COwnedLockGuard handoff(handoff_lock_);
  tracks_.push_back(std::move(track));
  return true;
}

bool CBaseSink::Open(void* params) {
  if (IsInited()) Close();
  COwnedLockGuard guard(sink_lock_);
  if (!multiplex_thread_.IsStarted()) multiplex_thread_.Start(&CBaseSink::MultiplexThreadProc, this);
  open_failure_.clear();
  if (!OpenWriter(params)) return false;
  timer_.Start();
  inited_ = true;
  return true;
}

std::string CBaseSink::OpenFailure() {
  COwnedLockGuard guard(sink_lock_);
  return open_failure_;
}

bool CBaseSink::Close() {
  orvaDbgLog(TRACE, 3, L"CSink::Close");
  closing_ = true;
  std::vector<std::shared_ptr<TrackRoom>> rooms;
  {
    COwnedLockGuard interleave(interleave_lock_);
    COwnedLockGuard guard(sink_lock_);
    {
      COwnedLockGuard handoff(handoff_lock_);
      for (const auto& track : tracks_) rooms.push_back(track->room);
      tracks_.clear();
      units_incoming_ = false;
    }
    timer_.Stop();
    inited_ = false;
  }
  // Callers held on the tracks' queues find them gone.
  for (const auto& room : rooms) room->taken.Set();
  closing_ = false;
  orvaDbgLog(TRACE, 3, L"CSink::Close OK");
  return true;
}

void CBaseSink::QueueParsedUnits(track_t& track, std::deque<MediaPacket*>& to, bool final) {
  MediaPacket* unit = nullptr;
  while (track.parser->GetAccessUnit(&unit, final)) {
    to.push_back(unit);
    if (final) {
      orvaDbgLog(TRACE, 7, L"CBaseSink::Flush: Adding sample to list track %d time %I64d", track.index, unit->dts);
    } else {
      orvaDbgLog(TRACE, 7, L"CBaseSink::PutData: Adding sample to list track %d time %lld size %d", track.index,
                 unit->dts, unit->size);
    }
  }
}

bool CBaseSink::PutData(MediaPacket* packet, int track, bool takeOwnership) {
  bool queued = false;
  if (IsInited() && packet) {
    if (const std::shared_ptr<CBaseParser> parser = ParserOf(track)) {
      if (takeOwnership) {
        parser->PutOwnedChunk(packet);
      } else {
        parser->PutChunk(packet);
      }
      queued = QueueUnitsOf(track, *parser);
    }
  }
  // The parsers copy the bytes or take them, so the packet is done with either way.
  if (takeOwnership) FreeMediaPacket(packet);
  return queued;
}

std::shared_ptr<CBaseParser> CBaseSink::ParserOf(int track) {
  COwnedLockGuard guard(handoff_lock_);
  return IsValidTrack(track) ? tracks_[track]->parser : nullptr;
}

// A Close or a new track list meanwhile took the parser's units with it.
bool CBaseSink::QueueUnitsOf(int track, const CBaseParser& parser) {
  COwnedLockGuard guard(handoff_lock_);
  if (!IsValidTrack(track) || tracks_[track]->parser.get() != &parser) return false;
  track_t& target = *tracks_[track];
  const size_t before = target.incoming.size();
  QueueParsedUnits(target, target.incoming, false);
  if (target.incoming.size() == before) return true;
  units_incoming_.store(true, std::memory_order_release);
  units_since_wake_ += static_cast<int>(target.incoming.size() - before);
  if (IsLiveOutput() || units_since_wake_ >= kWakeBatchUnits) {
    units_since_wake_ = 0;
    data_event_.Set();
  }
  return true;
}

void CBaseSink::MoveIncomingUnits() {
  if (!units_incoming_.load(std::memory_order_acquire)) return;
  COwnedLockGuard guard(handoff_lock_);
  for (auto& track : tracks_) {
    track->queue.insert(track->queue.end(), track->incoming.begin(), track->incoming.end());
    track->incoming.clear();
  }
  units_incoming_ = false;
}

// A caller counts itself as a waiter before it looks at the published queue
// and this thread stores the queue before it looks at the count (both in the
// atomics' single order), so either the caller sees the new front or it is woken.
void CBaseSink::PublishQueueFronts() {
  for (auto& track : tracks_) {
    const bool held = !track->queue.empty();
    const LONGLONG front = held ? track->queue.front()->dts : kNoTime;
    const bool moved = held != track->queue_held || front != track->queue_front_dts;
    track->queue_front_dts = front;
    track->queue_back_dts = held ? track->queue.back()->dts : kNoTime;
    track->queue_held = held;
    if (moved && track->room->waiters > 0) track->room->taken.Set();
  }
}

int CBaseSink::GetQueuedCount(int track) {
  COwnedLockGuard guard(sink_lock_);
  COwnedLockGuard handoff(handoff_lock_);
  if (!IsValidTrack(track)) return 0;
  return static_cast<int>(tracks_[track]->queue.size() + tracks_[track]->incoming.size());
}

bool CBaseSink::SetEndOfStream(int track) {
  COwnedLockGuard guard(sink_lock_);
  if (!IsValidTrack(track)) return true;
  track_t& ended = *tracks_[track];
  ended.end_of_stream = true;
  // What the parser still holds is the stream's end: queued now, so that the
  // other tracks' later units are not written before it.
  MoveIncomingUnits();
  if (ended.parser) QueueParsedUnits(ended, ended.queue, true);
  PublishQueueFronts();
  data_event_.Set();
  return true;
}

bool CBaseSink::SetTrackActive(int track, bool active) {
  COwnedLockGuard guard(sink_lock_);
  if (!IsValidTrack(track)) return false;
  tracks_[track]->active = active;
  return true;
}

// Under the hand-off lock: the queue as the multiplex thread last published
// it, then the units handed over since.
bool CBaseSink::QueueSpansTooLong(const track_t& queued) {
  const bool held = queued.queue_held;
  if (!held && queued.incoming.empty()) return false;
  const LONGLONG first = held ? queued.queue_front_dts.load() : queued.incoming.front()->dts;
  const LONGLONG last = queued.incoming.empty() ? queued.queue_back_dts.load() : queued.incoming.back()->dts;
  // kNoTime is the largest time: a newest unit without time spans far, an
  // oldest one without time spans backwards (the difference, without overflow).
  if (first == kNoTime) return false;
  if (last == kNoTime) return true;
  return last - first > kMaxQueueSpanMs;
}

std::shared_ptr<TrackRoom> CBaseSink::RoomToWaitFor(int track) {
  COwnedLockGuard guard(handoff_lock_);
  if (!IsValidTrack(track)) return nullptr;
  std::shared_ptr<TrackRoom> room = tracks_[track]->room;
  ++room->waiters;
  if (QueueSpansTooLong(*tracks_[track])) return room;
  --room->waiters;
  return nullptr;
}

bool CBaseSink::WaitForTrack(int track, CEventHandle* event) {
  if (!IsInited()) return true;
  orvaDbgLog(TRACE, 9, L"CSink::WaitForTrack %d", track);
  // The room is looked up on each round: a new track list has new rooms.
  while (const std::shared_ptr<TrackRoom> room = RoomToWaitFor(track)) {
    if (!IsInited()) {
      --room->waiters;
      orvaDbgLog(TRACE, 9, L"CSink::WaitForTrack !init");
      return true;
    }
    const bool released = WaitForRoomOrRelease(room->taken, event, INFINITE);
    --room->waiters;
    if (released) {
      orvaDbgLog(TRACE, 9, L"CSink::WaitForTrack return");
      return true;
    }
  }
  orvaDbgLog(TRACE, 9, L"CSink::WaitForTrack break");
  return true;
}

bool CBaseSink::Flush(bool drain, bool reset) {
  flush_event_.Set();
  orvaDbgLog(TRACE, 5, L"CBaseSink::Flush");
  {
    COwnedLockGuard guard(sink_lock_);
    MoveIncomingUnits();
    for (auto& track : tracks_) {
      if (track->parser) QueueParsedUnits(*track, track->queue, true);
    }
    PublishQueueFronts();
  }
  if (drain) Interleave(true);
  if (reset) {
    COwnedLockGuard guard(sink_lock_);
    orvaDbgLog(TRACE, 5, L"CSink::Reset");
    MoveIncomingUnits();
    for (auto& track : tracks_) {
      if (track->parser) track->parser->Reset(0);
      ClearPacketQueue(track->queue);
    }
    PublishQueueFronts();
  }
  flush_event_.Reset();
  return true;
}

void CBaseSink::Cleanup() {
  orvaDbgLog(TRACE, 3, L"CBaseSink::Cleanup: Waiting for Multiplex Thread");
  stop_event_.Set();
  data_event_.Set();  // ends the thread's wait for data at once
  while (multiplex_thread_.IsRunning()) Sleep(1);
}

void CBaseSink::MultiplexThreadProc(void* context, const WorkerRun& run) {
  auto* sink = static_cast<CBaseSink*>(context);
  orvaDbgLog(TRACE, 3, L"CBaseSink::MultiplexThreadProc");
  while (run.IsRunning() && !sink->stop_event_.Wait(0)) {
    if (!sink->IsInited()) {
      sink->stop_event_.Wait(kIdleSleepMs);  // a stop ends the pause
    } else if (!sink->Interleave(false)) {
      sink->data_event_.Wait(kDataWaitMs);
    }
  }
  orvaDbgLog(TRACE, 3, L"CBaseSink::MultiplexThreadProc: leaving");
}

bool CBaseSink::Interleave(bool final) {
  COwnedLockGuard guard(interleave_lock_);
  bool written = false;
  // While data keeps coming a pass could go on for ever: Close and Cleanup end it.
  for (track_t* track = NextTrack(final); track && !PassMustEnd(); track = NextTrack(final)) {
    if (!PacketizeTrack(track)) {
      orvaDbgLog(TRACE, 5, L"CBaseSink::Interleave: Failed to packetize track");
      break;
    }
    MediaPacket* packet = nullptr;
    if (GetOutputPacket(&packet) && packet) {
      // An output packet that finds the output not ready is dropped.
      if (WriteOutputPacket(packet)) written = true;
      ReleaseOutputPacket(packet);
    }
  }
  return written;
}

track_t* CBaseSink::NextTrack(bool final) {
  COwnedLockGuard guard(sink_lock_);
  MoveIncomingUnits();
  PublishQueueFronts();
  return SelectNextTrack(final);
}

bool CBaseSink::PassMustEnd() { return closing_ || stop_event_.Wait(0); }

bool CBaseSink::WriteOutputPacket(MediaPacket* packet) {
  WaitForTime(GetPacketTime(packet));
  if (!IsOutputReady()) return false;
  WritePacket(packet);
  SleepMs(GetPacketDelay(static_cast<LONG>(packet->duration)));
  return true;
}

bool CBaseSink::ShouldStopWaiting(LONGLONG time) {
  if (time == kNoTime || !timer_.IsRunning()) return true;
  const LONGLONG now = timer_.GetTime();
  if (now >= time || time - now >= kMaxPacingAheadMs) return true;
  return PassMustEnd() || (flush_event_.Wait(0) && !IsPacedWhileDraining()) || HasTimeDisorder();
}

void CBaseSink::WaitForTime(LONGLONG time) {
  while (!ShouldStopWaiting(time)) Sleep(1);
}

LONGLONG CBaseSink::GetPacketTime(const MediaPacket* packet) { return packet ? packet->dts : kNoTime; }

bool CBaseSink::IsValidTrack(int track) { return track >= 0 && track < static_cast<int>(tracks_.size()); }

bool CBaseSink::HasTimeDisorder() {
  COwnedLockGuard guard(sink_lock_);
  for (const auto& track : tracks_) {
    LONGLONG previous = kNoTime;
    const int count = std::min<int>(kDisorderLookahead, static_cast<int>(track->queue.size()));
    for (int i = 0; i < count; ++i) {
      const LONGLONG time = GetPacketTime(track->queue[i]);
      if (time != kNoTime && previous != kNoTime && time < previous) return true;
      previous = time;  // a unit without time starts the comparison anew
    }
  }
  return false;
}

bool CBaseSink::SleepMs(LONG milliseconds) {
  if (milliseconds != INT32_MAX && milliseconds >= 0) Sleep(static_cast<DWORD>(milliseconds));
  return true;
}

}  // namespace BS
