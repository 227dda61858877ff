// The back-pressure rules of the RTMP publishing sink: when a track's queue
// overflows, and in drop mode which queued access units are dropped. Pure
// functions over one queue; the sink calls them under its sink lock.
#pragma once

#include <deque>

#include "winbase/types.h"
#include "writer/media_packet.h"

// The sink's drop level: 0 in wait/block mode; in drop mode 1 to 4.
enum DropLevel : int {
  kDropWaitBlock = 0,
  kDropIdle = 1,
  kDropLight = 2,
  kDropHeavy = 3,
  kDropEmergency = 4,
};

// Queue lengths above which a track overflows.
inline constexpr int kVideoQueueLimit = 150;
inline constexpr int kAudioQueueLimit = 400;

inline bool IsHeavyDropLevel(int level) { return level == kDropHeavy || level == kDropEmergency; }

// Video overflows above 150 queued units or while dropping heavily, audio above 400.
bool TrackOverflows(LONG kind, int queued, bool heavy);

struct VideoDropPlan {
  int level;
  int budget;
};

// The level and budget of a video drop for `queued` units; `heavy`: the
// level was 3 or 4 when the call came.
VideoDropPlan ChooseVideoDropPlan(int queued, bool heavy);

// Walks the queue from the oldest unit and frees the units the plan drops:
// disposable P and B units (no picture refers to them) at level 2 while fewer
// than the budget are gone, every P and B unit at levels 3 and 4, sync units
// at level 4 while fewer than the budget are gone;
// configuration units (`marker`) are never dropped. At a sync unit reached
// with `heavy` or with the budget spent, `*level` becomes 1 and the walk
// ends; otherwise `*level` is the plan's. The number of dropped units.
int DropVideoUnits(std::deque<BS::MediaPacket*>& queue, const VideoDropPlan& plan, bool heavy, int* level);

// How many audio units go for an overflowing queue of `queued`: what is above
// the limit, at most 50 per call.
int AudioDropBudget(int queued);

// Frees up to `budget` units from the oldest on, skipping configuration units.
// The number of dropped units.
int DropAudioUnits(std::deque<BS::MediaPacket*>& queue, int budget);
