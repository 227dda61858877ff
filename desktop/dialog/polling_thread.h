// Ending a polling thread of the main dialog: its stop event is signalled and
// the thread gets kPollingThreadStopWait to end; one still running then is
// logged and abandoned (never killed): such threads keep alive what they use.
#pragma once

#include "winbase/types.h"

namespace tavoran {

inline constexpr DWORD kPollingThreadStopWait = 3500;

// Signals `stopEvent`, logs `waiting` (level 9) and waits for `thread`; logs
// `timedOut` (level 1) and answers false when it did not end in time. Closes
// the thread's handle and clears it.
bool StopPollingThread(HANDLE stopEvent, HANDLE& thread, const wchar_t* waiting, const wchar_t* timedOut);

}  // namespace tavoran
