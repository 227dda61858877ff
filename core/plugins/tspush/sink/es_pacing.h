// The elementary-stream sink's pause after each unit it sends: the unit's
// duration while its queue is short, half of it above 5 queued units, none
// above 10, so a queue that grew drains faster than real time.
//
// Pure code.
#pragma once

#include "winbase/types.h"

inline constexpr LONG kNoPause = 2147483647;  // the framework does not sleep

// `duration` ms of the unit just sent; `queued` units left in the video queue.
LONG ElementaryStreamPause(LONG duration, int queued);
