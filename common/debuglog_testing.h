// Test support only: gives the module's debug log its initial state again, so
// each test starts uninitialised with logging on, every level 0 and no output.
#pragma once

namespace debuglog {

// Closes an output the log opened and drops every setting. No other thread
// may log while it runs.
void ResetForTesting();

}  // namespace debuglog
