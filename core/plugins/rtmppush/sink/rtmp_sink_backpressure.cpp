// CRTMPSink::WaitForTrack: back-pressure on a producing pin. In wait mode the
// pin's streaming thread is held while its track's queue is too long; in drop
// mode frames are dropped (frame_drop.h). Threads and locks: see
// rtmp_sink.h; the sink lock is never held while the caller waits.
#include <chrono>
#include <thread>

#include "common/debuglog.h"
#include "core/plugins/rtmppush/sink/frame_drop.h"
#include "core/plugins/rtmppush/sink/rtmp_sink.h"

namespace {

constexpr DWORD kBlockStepMs = 10;

}  // namespace

bool CRTMPSink::WaitForTrack(int track, CEventHandle* event) {
  while (!m_hReconnecting.Wait(0) && IsInited() && MustHoldProducer(track)) {
    if (event == nullptr) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kBlockStepMs));
    } else if (event->Wait(kBlockStepMs)) {
      break;
    }
  }
  return true;
}

// Under the sink lock: true in wait mode while the track's queue overflows;
// in drop mode an overflow drops frames at once.
bool CRTMPSink::MustHoldProducer(int track) {
  COwnedLockGuard guard(sink_lock_);
  RTMPSinkTrack* found = TrackAt(track);
  if (found == nullptr) return false;
  const int queued = static_cast<int>(found->queue.size());
  const bool heavy = IsHeavyDropLevel(drop_level_);
  orvaDbgLog(TRACE, 7, L"CRTMPSink::WaitForTrack %d %d %d", track, queued, drop_level_.load());
  if (!TrackOverflows(found->kind, queued, heavy)) return false;
  if (drop_level_ == kDropWaitBlock) return true;
  DropFrames(*found, queued, heavy);
  return false;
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
