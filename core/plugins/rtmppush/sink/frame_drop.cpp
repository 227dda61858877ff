#include "core/plugins/rtmppush/sink/frame_drop.h"

#include <algorithm>

#include "writer/track_format.h"

namespace {

constexpr int kAudioDropLimit = 50;

// Whether a unit that is not a configuration unit is dropped at `level`. The
// light level drops only disposable pictures; a picture others refer to goes
// only at the heavy levels, which drop every P and B picture up to a sync unit.
bool DropsFrame(const BS::MediaPacket& unit, int level, int dropped, int budget) {
  if (unit.frame_type == BS::kFrameSync) return level == kDropEmergency;
  if (unit.frame_type != BS::kFrameP && unit.frame_type != BS::kFrameB) return false;
  if (IsHeavyDropLevel(level)) return true;
  return level == kDropLight && unit.disposable != 0 && dropped < budget;
}

}  // namespace

bool TrackOverflows(LONG kind, int queued, bool heavy) {
  if (kind == BS::kTrackVideo) return queued > kVideoQueueLimit || heavy;
  return kind == BS::kTrackAudio && queued > kAudioQueueLimit;
}

VideoDropPlan ChooseVideoDropPlan(int queued, bool heavy) {
  if (heavy) return {kDropHeavy, 0};
  if (queued >= 401) return {kDropEmergency, 200};
  if (queued >= 301) return {kDropHeavy, 100};
  if (queued <= 200) return {kDropLight, 25};
  return {kDropHeavy, 50};
}

int DropVideoUnits(std::deque<BS::MediaPacket*>& queue, const VideoDropPlan& plan, bool heavy, int* level) {
  *level = plan.level;
  int dropped = 0;
  for (auto it = queue.begin(); it != queue.end();) {
    BS::MediaPacket* unit = *it;
    if (unit->frame_type == BS::kFrameSync && (heavy || dropped >= plan.budget)) {
      *level = kDropIdle;
      break;
    }
    if (unit->marker != 0 || !DropsFrame(*unit, plan.level, dropped, plan.budget)) {
      ++it;
      continue;
    }
    BS::FreeMediaPacket(unit);
    it = queue.erase(it);
    ++dropped;
  }
  return dropped;
}

int AudioDropBudget(int queued) { return std::clamp(queued - kAudioQueueLimit, 0, kAudioDropLimit); }

int DropAudioUnits(std::deque<BS::MediaPacket*>& queue, int budget) {
  int dropped = 0;
  for (auto it = queue.begin(); it != queue.end() && dropped < budget;) {
    if ((*it)->marker != 0) {
      ++it;
      continue;
    }
    BS::FreeMediaPacket(*it);
    it = queue.erase(it);
    ++dropped;
  }
  return dropped;
}
