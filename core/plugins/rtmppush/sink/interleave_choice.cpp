#include "core/plugins/rtmppush/sink/interleave_choice.h"

bool TracksReady(const std::vector<TrackHead>& tracks) {
  bool allDrained = true;
  for (const TrackHead& track : tracks) {
    if (track.active && !track.ended && !track.hasData) return false;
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
  return chosen;
}
