// One long-lived engine thread (CPU load, reconnect, overlay refresh): a body
// that runs until its manual-reset stop event is set, and a stop bounded by
// a time-out.
//
// Threads: any thread may start or stop it, the thread itself included (a
// thread that stops itself only sets its event and lets go of it: it never
// waits for itself). Locks: lock_ guards the handle of the current run only
// while a run is taken over or handed out, never during a wait.
//
// No thread is ever killed: a thread still running when the time-out passes
// is logged with the caller's warning, let go and marked abandoned; it keeps
// its run state (the stop event) through shared ownership, and what its body
// touches is its body's to keep alive.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "common/event_handle.h"
#include "winbase/types.h"

namespace engine {

class CEngineThread {
 public:
  // The body loops until `stop` is set (it waits on it between its rounds).
  using Body = std::function<void(CEventHandle& stop)>;

  CEngineThread() = default;
  // A thread still held is let go (only a thread destroying its own engine gets here).
  ~CEngineThread();
  CEngineThread(const CEngineThread&) = delete;
  CEngineThread& operator=(const CEngineThread&) = delete;

  // Starts the body on a new thread unless one runs; false when it could not start.
  bool Start(Body body);
  // True while a thread runs or has not been stopped.
  bool IsStarted();
  // Sets the stop event and waits up to `milliseconds` for the thread; a late
  // thread is abandoned with `warning` logged. Nothing to wait for on the
  // thread itself. Returns true when the thread ended (or none ran).
  bool Stop(DWORD milliseconds, const wchar_t* warning);

 private:
  struct Run;
  std::shared_ptr<Run> TakeRun();

  std::mutex lock_;
  std::shared_ptr<Run> run_;
};

}  // namespace engine
