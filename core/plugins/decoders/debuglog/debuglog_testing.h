// Test support only: gives this module's earlier-build debug log its initial
// state again (uninitialised, levels 0, no output), closing a file it opened.
// No other thread may log while it runs.
#pragma once

namespace earlylog {

void ResetForTesting();

}  // namespace earlylog
