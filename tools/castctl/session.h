// One castctl run: creates the control, applies the steps, runs the
// broadcast or preview while pumping the control's window on this thread,
// stops, and reports every host event and every failure on `out`.
//
// Threads: the calling thread (it must have COM initialised); the control
// fires its events here while the loop pumps. InterruptRun may come from any
// thread: it posts to the run's window (an atomic handle).
#pragma once

#include <ostream>

#include "tools/castctl/command_line.h"

namespace castctl {

// 0 for a clean run, 1 when a step, the start, the run or its stop failed
// (a destination that failed at start or a stream lost for good count as
// failures unless `keepGoing`).
int RunSession(const Options& options, std::ostream& out);
// Ends the run being pumped (or the next one at once) with a clean stop. Any thread.
void InterruptRun();

}  // namespace castctl
