// CRTMPSink::WaitForTrack: back-pressure on a producing pin. In wait mode the
// pin's streaming thread is held while its track's queue is too long; in drop
// mode frames are dropped (frame_drop.h). Threads and locks: see
// rtmp_sink.h; the sink lock is never held while the caller waits.
//
// A held producer sleeps on its track's room event, which the sink sets under
// the sink lock when the queue falls back to its limit, when the track goes
// and when a reconnection starts. It used to look every 10 ms: two held pins
// woke 200 times a second where the multiplex thread sends 77 units.
#include "common/debuglog.h"
#include "core/plugins/rtmppush/sink/frame_drop.h"
#include "core/plugins/rtmppush/sink/rtmp_sink.h"
#include "writer/room_wait.h"

namespace {

// The longest sleep of a held producer between looks: bounds the hold on a
// change that sets no room event (the drop mode chosen anew).
constexpr DWORD kHoldLookMs = 100;

}  // namespace

bool CRTMPSink::WaitForTrack(int track, CEventHandle* event) {
  std::shared_ptr<CEventHandle> room;
  while (!m_hReconnecting.Wait(0) && IsInited() && MustHoldProducer(track, &room)) {
    if (BS::WaitForRoomOrRelease(*room, event, kHoldLookMs)) break;
  }
  return true;
}

// Under the sink lock: true in wait mode while the track's queue overflows,
// with the track's room event reset for the wait (`room`); in drop mode an
// overflow drops frames at once.
bool CRTMPSink::MustHoldProducer(int track, std::shared_ptr<CEventHandle>* room) {
  COwnedLockGuard guard(sink_lock_);
  RTMPSinkTrack* found = TrackAt(track);
  if (found == nullptr) return false;
  found->producerHeld = false;
  const int queued = static_cast<int>(found->queue.size());
  const bool heavy = IsHeavyDropLevel(drop_level_);
  orvaDbgLog(TRACE, 7, L"CRTMPSink::WaitForTrack %d %d %d", track, queued, drop_level_.load());
  if (!TrackOverflows(found->kind, queued, heavy)) return false;
  if (drop_level_ == kDropWaitBlock) {
    found->room->Reset();
    found->producerHeld = true;
    *room = found->room;
    return true;
  }
  DropFrames(*found, queued, heavy);
  return false;
}

// Under the sink lock, after the track's queue shrank: lets its held producer go
// once the queue no longer overflows.
void CRTMPSink::ReleaseProducerIfRoom(RTMPSinkTrack& track) {
  if (!track.producerHeld ||
      TrackOverflows(track.kind, static_cast<int>(track.queue.size()), IsHeavyDropLevel(drop_level_))) {
    return;
  }
  track.producerHeld = false;
  track.room->Set();
}

// Under the sink lock: every held producer looks again (a reconnection ends the hold).
void CRTMPSink::ReleaseHeldProducers() {
  for (RTMPSinkTrack* track : tracks_) {
    if (!track->producerHeld) continue;
    track->producerHeld = false;
    track->room->Set();
  }
}

// Under the sink lock.
void CRTMPSink::DropFrames(RTMPSinkTrack& track, int queued, bool heavy) {
  if (track.kind == BS::kTrackVideo) {
    const VideoDropPlan plan = ChooseVideoDropPlan(queued, heavy);
    orvaDbgLog(TRACE, 3, L"RTMPSink Video - Frame Drop: queued %d  drop %d  mode %d", queued, plan.budget, plan.level);
    int level = plan.level;
    DropVideoUnits(track.queue, plan, heavy, &level);
    drop_level_ = level;
    return;
  }
  const int budget = AudioDropBudget(queued);
  orvaDbgLog(TRACE, 3, L"RTMPSink Audio - Frame Drop: queued %d  drop %d  mode %d", queued, budget, drop_level_.load());
  DropAudioUnits(track.queue, budget);
}
