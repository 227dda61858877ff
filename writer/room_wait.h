// The sleep of a producer a sink's back-pressure holds: on its track's room
// event (set when the queue has room again) and on its own release event (a
// pin's flush event).
#pragma once

#include "common/event_handle.h"
#include "winbase/types.h"

namespace BS {

// Sleeps until `room` or `release` (may be null) is set, at most
// `milliseconds`; true when the release ended the hold (a failed wait ends it too).
bool WaitForRoomOrRelease(const CEventHandle& room, CEventHandle* release, DWORD milliseconds);

}  // namespace BS
