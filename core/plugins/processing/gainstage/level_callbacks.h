// The volume filter's level callbacks: a table of (function, context) pairs
// and the callback thread that hands each buffer's levels to every function,
// in ascending order of its address.
//
// Threads: the streaming thread publishes levels (it only copies them and
// sets an event, so a slow callback never holds up the audio); the callback
// thread calls the callbacks; host threads add and remove them.
// Locks: the callback lock guards the table and is held while callbacks run,
// so a removed callback is never called after Remove returns (a callback must
// therefore not add or remove callbacks); the levels lock guards the last
// levels. Neither is taken while holding the other.
//
// Destruction waits for the thread for a bounded time and then abandons it
// (a callback that never returns cannot hang the filter's release); the
// table, the levels and the events are shared with the thread, so an
// abandoned thread only touches memory it holds, and it calls no further
// callback once the filter is going.
#pragma once

#include <memory>

#include "common/worker_thread.h"
#include "core/plugins/processing/gainstage/gainstage_interfaces.h"

class LevelCallbacks {
 public:
  // Starts the callback thread.
  LevelCallbacks();
  ~LevelCallbacks();
  LevelCallbacks(const LevelCallbacks&) = delete;
  LevelCallbacks& operator=(const LevelCallbacks&) = delete;

  // A function already registered keeps its first context. E_INVALIDARG for null.
  HRESULT Add(void* context, AudioLevelCallback callback);
  // Removes the function whatever its context; S_OK also when it was not there.
  HRESULT Remove(AudioLevelCallback callback);
  void Clear();
  // The levels of a processed buffer, for the callback thread to hand on.
  void Publish(const AudioLevels& levels);

 private:
  struct Shared;
  static void ThreadMain(void* context, const WorkerRun& run);

  std::shared_ptr<Shared> shared_;
  CWorkerThread thread_;
};
