// The interleaving rule of the RTMP publishing sink: when the tracks are
// ready to send and which track's oldest access unit goes next. Pure
// functions; the sink fills the views under its sink lock.
#pragma once

#include <vector>

#include "winbase/types.h"
#include "writer/media_packet.h"

// What the rule needs of one track.
struct TrackHead {
  bool active = true;
  bool ended = false;
  bool hasData = false;
  LONGLONG headDts = 0;  // decode time of the oldest queued unit
  // For a track without data: the earliest decode time its next unit can
  // have, BS::kNoTime when it is not known.
  LONGLONG nextDts = BS::kNoTime;
};

// Every active track that has not ended has data or knows its next unit's
// earliest time, or is inactive, or has ended; and not every track has ended
// with an empty queue.
bool TracksReady(const std::vector<TrackHead>& tracks);

// Among active tracks with data, the one whose oldest unit decodes first; on
// equal times the track added first. -1 when there is none, or when an
// active track without data may still bring a unit that goes before it.
int ChooseTrack(const std::vector<TrackHead>& tracks);
