/*
 * Picks the next access unit across tracks by decode time, holding back while an active,
 * unfinished track with an empty queue could still bring an earlier one, or an equal one at a
 * lower index.
 */
#include "core/plugins/rtmppush/sink/interleave_choice.h"

namespace {

bool Waits(const TrackHead& track) { return track.active && !track.ended && !track.hasData; }

}  // namespace

bool TracksReady(const std::vector<TrackHead>& tracks) {
  bool allDrained = true;
  for (const TrackHead& track : tracks) {
    if (Waits(track) && track.nextDts == BS::kNoTime) return false;
    if (!track.ended || track.hasData) allDrained = false;
  }
  return !allDrained;
}

int ChooseTrack(const std::vector<TrackHead>& tracks) {
  int chosen = -1;
  for (int index = 0; index < static_cast<int>(tracks.size()); ++index) {
    const TrackHead& track = tracks[index];
    if (!track.active || !track.hasData) continue;
    if (chosen < 0 || track.headDts < tracks[chosen].headDts) chosen = index;
  }
  if (chosen < 0) return -1;
  const LONGLONG head = tracks[chosen].headDts;
  for (int index = 0; index < static_cast<int>(tracks.size()); ++index) {
    const TrackHead& track = tracks[index];
    if (!Waits(track)) continue;
    // With head 100 on track 1, a waiting track 0 blocks at a bound of 100, a waiting track 2 only
    // below 100.
    if (track.nextDts < head || (track.nextDts == head && index < chosen)) return -1;
  }
  return chosen;
}
