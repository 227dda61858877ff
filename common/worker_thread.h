// A thread that runs one procedure with a context, and a bounded stop.
//
// Threads: each Start creates one worker thread that runs the procedure; any
// thread may call Start, Stop and IsStarted and read the running flag.
// Locks: the worker's lock_ guards the thread handle during Start, Stop and
// IsStarted (Stop holds it for its whole wait); runLock_ (taken alone, briefly)
// guards which run is current, so IsRunning never waits for a Stop; the
// worker thread takes none.
//
// No thread is ever killed: a thread that does not end after the waits of
// Stop is left running, detached and marked abandoned. Everything of the
// worker that such a thread still touches (its WorkerRun) is shared with it,
// so an abandoned thread never touches freed memory of the worker. What the
// procedure touches through its context is its owner's to keep alive.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "common/owned_lock.h"
#include "winbase/types.h"

// One run of a worker's procedure. The running flag is set before the thread
// starts, so a Stop right after a Start is never lost; Stop clears it to ask
// the procedure to end, and the thread clears it when the procedure returns.
class WorkerRun {
 public:
  using Procedure = void (*)(void* context, const WorkerRun& run);

  WorkerRun(Procedure procedure, void* context) : procedure_(procedure), context_(context) {}

  bool IsRunning() const { return running_.load(); }

 private:
  friend class CWorkerThread;
  Procedure procedure_;
  void* context_;
  std::atomic<bool> running_{true};
};

class CWorkerThread {
 public:
  CWorkerThread() = default;
  // Stops a held thread with a 1000 ms wait.
  ~CWorkerThread();
  CWorkerThread(const CWorkerThread&) = delete;
  CWorkerThread& operator=(const CWorkerThread&) = delete;

  // Stops a thread left from an earlier Start (1000 ms wait), then starts a new
  // one running procedure(context, run). False when no thread could be created.
  bool Start(WorkerRun::Procedure procedure, void* context);
  // Clears the running flag and waits up to `milliseconds` for the thread;
  // a late thread gets a 2000 ms grace pause and one more wait, and is then
  // abandoned with a warning. The handle is released in every case; always true.
  bool Stop(DWORD milliseconds);
  // True while a thread handle is held (from Start until Stop).
  bool IsStarted();
  // The running flag of the current run (without waiting for lock_).
  bool IsRunning() const;

 private:
  static DWORD ThreadMain(void* parameter);
  void StopLateThread(HANDLE thread, DWORD milliseconds);

  std::shared_ptr<WorkerRun> CurrentRun() const;
  void SetRun(std::shared_ptr<WorkerRun> run);

  HANDLE thread_ = nullptr;
  mutable std::mutex runLock_;
  std::shared_ptr<WorkerRun> run_;  // under runLock_
  COwnedLock lock_;
};
