// SIGINT and SIGTERM for the command-line tools: the first signal asks the
// tool to stop cleanly (so the writers finish their files), a second one ends
// the process at once. The same signal again within half a second is the
// same request (timeout(1) and shells send it to the process and its group).
//
// Threads: WatchInterrupts blocks both signals in the calling thread, so every
// thread started after it inherits the mask, and starts a watcher thread that
// takes them (sigwait); `onInterrupt` runs on the watcher thread.
#pragma once

#include <functional>

namespace console {

// Call from the main thread before any other thread starts. `onInterrupt`
// (may be empty) runs once, at the first signal.
void WatchInterrupts(std::function<void()> onInterrupt = {});
// True once the first signal came.
bool Interrupted();

}  // namespace console
