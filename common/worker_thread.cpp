/*
 * Runs a procedure on its own thread and ends it by request. Start hands the thread a shared
 * reference to a WorkerRun, Stop clears the flag in that run and waits, and the procedure is
 * expected to poll the flag. Start calls Stop while it holds lock_, so that lock must let its
 * owner enter again.
 */
#include "common/worker_thread.h"

#include <cstdint>

#include "common/debuglog.h"
#include "winbase/handle.h"
#include "winbase/hresult.h"
#include "winbase/thread.h"
#include "winbase/waitable.h"

namespace {

constexpr DWORD kGracePauseMs = 2000;
constexpr DWORD kAfterAbandonPauseMs = 100;
constexpr DWORD kRestartWaitMs = 1000;

// The handle's value as the log lines show it.
DWORD HandleValue(HANDLE thread) { return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(thread)); }

// A time-out and a failed wait both count as not ended.
bool Ended(HANDLE thread, DWORD milliseconds) { return WaitForSingleObject(thread, milliseconds) == WAIT_OBJECT_0; }

}  // namespace

CWorkerThread::~CWorkerThread() { Stop(kRestartWaitMs); }

DWORD CWorkerThread::ThreadMain(void* parameter) {
  // The thread owns its own reference to the run: it outlives the worker when abandoned.
  std::unique_ptr<std::shared_ptr<WorkerRun>> owned(static_cast<std::shared_ptr<WorkerRun>*>(parameter));
  std::shared_ptr<WorkerRun> run = std::move(*owned);
  run->procedure_(run->context_, *run);
  // The handle stays held after this, so IsRunning turns false while IsStarted remains true until
  // Stop.
  run->running_.store(false);
  return 0;
}

bool CWorkerThread::Start(WorkerRun::Procedure procedure, void* context) {
  COwnedLockGuard guard(lock_);
  if (thread_) Stop(kRestartWaitMs);
  auto run = std::make_shared<WorkerRun>(procedure, context);
  // A heap copy of the reference, which ThreadMain takes over and frees. If no thread was created
  // nobody else would free it, hence the delete below.
  auto* parameter = new std::shared_ptr<WorkerRun>(run);
  HANDLE thread = CreateThread(nullptr, 0, &CWorkerThread::ThreadMain, parameter, 0, nullptr);
  if (!thread) {
    delete parameter;
    SetRun(nullptr);
    return false;
  }
  // The thread may already be running here; it is unaffected because it got its run through the
  // parameter, not through run_.
  SetRun(std::move(run));
  thread_ = thread;
  return true;
}

bool CWorkerThread::Stop(DWORD milliseconds) {
  COwnedLockGuard guard(lock_);
  if (!thread_) return true;
  // Cleared before the wait, since the procedure learns only from this flag that it should return.
  if (auto run = CurrentRun()) run->running_.store(false);
  if (Ended(thread_, milliseconds)) {
    orvaDbgLog(TRACE, 5, L"Thread closing normally: 0x%X", HandleValue(thread_));
  } else {
    StopLateThread(thread_, milliseconds);
  }
  CloseHandle(thread_);
  thread_ = nullptr;
  return true;
}

// Called with lock_ held. With a 1000 ms wait, a stuck thread costs Stop about 1000 + 2000 + 1000
// + 100 ms in all.
void CWorkerThread::StopLateThread(HANDLE thread, DWORD milliseconds) {
  try {
    orvaDbgLog(TRACE, 1, L"***WARNING: Waiting for Thread 0x%X", HandleValue(thread));
    Sleep(kGracePauseMs);
    orvaDbgLog(TRACE, 1, L"***WARNING: Waiting %d", milliseconds);
    if (Ended(thread, milliseconds)) {
      orvaDbgLog(TRACE, 1, L"Thread closing normally after wait: 0x%X", HandleValue(thread));
      return;
    }
    orvaDbgLog(TRACE, 1, L"***WARNING: Terminating Thread 0x%X forcefully", HandleValue(thread));
    // Marks the thread abandoned and detaches it; it is never killed.
    TerminateThread(thread, static_cast<DWORD>(E_FAIL));
    Sleep(kAfterAbandonPauseMs);
  } catch (...) {
    orvaDbgLog(TRACE, 1, L"***WARNING: Exception Terminating Thread 0x%X", HandleValue(thread));
  }
}

bool CWorkerThread::IsStarted() {
  COwnedLockGuard guard(lock_);
  return thread_ != nullptr;
}

bool CWorkerThread::IsRunning() const {
  auto run = CurrentRun();
  return run && run->IsRunning();
}

std::shared_ptr<WorkerRun> CWorkerThread::CurrentRun() const {
  // The returned copy keeps the run alive after the lock is released, even if Start replaces run_
  // meanwhile.
  std::lock_guard guard(runLock_);
  return run_;
}

void CWorkerThread::SetRun(std::shared_ptr<WorkerRun> run) {
  std::lock_guard guard(runLock_);
  run_ = std::move(run);
}
