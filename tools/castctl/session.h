// One castctl run: creates the control, applies the steps, runs the
// broadcast or preview while pumping the control's window on this thread,
// stops, and reports every host event and every failure on `out`.
//
// Threads: the calling thread only (it must have COM initialised); the
// control fires its events here while the loop pumps.
#pragma once

#include <ostream>

#include "tools/castctl/command_line.h"

namespace castctl {

// 0 for a clean run, 1 when a step, the start or the run failed.
int RunSession(const Options& options, std::ostream& out);

}  // namespace castctl
