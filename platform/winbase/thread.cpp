// Threads: CreateThread and _beginthreadex run the routine on a detached
// std::thread that holds its own ThreadObject.
//
// Threads: the creating thread and the new one meet once at start (the new
// thread publishes its id, then waits while it is suspended); any thread may
// resume, query or abandon a thread. Locks: ThreadObject::startLock_ guards the
// start handshake only; the wait lock guards the ended state and exit code.
// Neither is taken while holding the other.
#include "winbase/thread.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>

#include "winbase/error.h"
#include "winbase/hresult.h"
#include "winbase/waitable.h"

namespace {

const HANDLE kCurrentThreadPseudoHandle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

class ThreadObject final : public winbase::Waitable {
 public:
  // `id` is 0 for a thread that has yet to start and publish its id.
  ThreadObject(DWORD suspendCount, DWORD id) : id_(id), suspendCount_(suspendCount) {}

  bool IsSignalledFor(DWORD) const override { return ended_; }
  bool Acquire(DWORD) override { return false; }

  // Start handshake. Runs on the new thread: publishes its id, then waits until resumed.
  void Started(DWORD id) {
    std::unique_lock<std::mutex> lock(startLock_);
    id_ = id;
    startChanged_.notify_all();
    startChanged_.wait(lock, [this] { return suspendCount_ == 0; });
  }
  // For the creator: the new thread's id, once it has published it.
  DWORD WaitForId() {
    std::unique_lock<std::mutex> lock(startLock_);
    startChanged_.wait(lock, [this] { return id_ != 0; });
    return id_;
  }
  DWORD Resume() {
    std::lock_guard<std::mutex> lock(startLock_);
    const DWORD previous = suspendCount_;
    if (suspendCount_ > 0 && --suspendCount_ == 0) startChanged_.notify_all();
    return previous;
  }
  DWORD Id() {
    std::lock_guard<std::mutex> lock(startLock_);
    return id_;
  }

  // The routine returned. An abandoned thread keeps the exit code it was given.
  void Finished(DWORD exitCode) { End(exitCode, false); }
  void Abandon(DWORD exitCode) { End(exitCode, true); }
  DWORD ExitCode() {
    std::lock_guard<std::mutex> guard(winbase::WaitLock());
    return exitCode_;
  }
  bool IsAbandoned() {
    std::lock_guard<std::mutex> guard(winbase::WaitLock());
    return abandoned_;
  }

  std::atomic<int> priority{THREAD_PRIORITY_NORMAL};

 private:
  void End(DWORD exitCode, bool abandoned) {
    winbase::WaitLockHold hold;
    if (ended_) return;
    ended_ = true;
    abandoned_ = abandoned;
    exitCode_ = exitCode;
    WakeWaiters(hold);
  }

  std::mutex startLock_;
  std::condition_variable startChanged_;
  DWORD id_;
  DWORD suspendCount_;

  bool ended_ = false;
  bool abandoned_ = false;
  DWORD exitCode_ = STILL_ACTIVE;
};

// The object of the calling thread: set at start for our threads, made on
// first use for any other thread.
std::shared_ptr<ThreadObject>& CurrentThreadSlot() {
  thread_local std::shared_ptr<ThreadObject> current;
  return current;
}

std::shared_ptr<ThreadObject> CurrentThreadObject() {
  auto& current = CurrentThreadSlot();
  if (!current) current = std::make_shared<ThreadObject>(0, GetCurrentThreadId());
  return current;
}

std::shared_ptr<ThreadObject> LookupThread(HANDLE thread) {
  if (thread == kCurrentThreadPseudoHandle) return CurrentThreadObject();
  auto object = winbase::FromHandleAs<ThreadObject>(thread);
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

void RunThread(std::shared_ptr<ThreadObject> self, LPTHREAD_START_ROUTINE start, LPVOID parameter) {
  CurrentThreadSlot() = self;
  const DWORD id = GetCurrentThreadId();
  self->Started(id);
  const DWORD exitCode = start(parameter);
  winbase::AbandonMutexesOf(id);
  self->Finished(exitCode);
}

}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD creationFlags,
                    LPDWORD threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread = std::make_shared<ThreadObject>((creationFlags & CREATE_SUSPENDED) ? 1 : 0, 0);
  try {
    std::thread(RunThread, thread, start, parameter).detach();
  } catch (const std::system_error&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const DWORD id = thread->WaitForId();
  if (threadId) *threadId = id;
  return winbase::MakeHandle(std::move(thread));
}

std::uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*), void* argument,
                              unsigned initFlag, unsigned* threadId) {
  static_assert(std::is_same_v<unsigned (*)(void*), LPTHREAD_START_ROUTINE>);
  return reinterpret_cast<std::uintptr_t>(
      CreateThread(static_cast<LPSECURITY_ATTRIBUTES>(security), stackSize, start, argument, initFlag, threadId));
}

DWORD ResumeThread(HANDLE thread) {
  auto object = LookupThread(thread);
  return object ? object->Resume() : 0xFFFFFFFFu;
}

DWORD GetCurrentThreadId() {
  thread_local const DWORD id = static_cast<DWORD>(gettid());
  return id;
}

HANDLE GetCurrentThread() { return kCurrentThreadPseudoHandle; }

DWORD GetThreadId(HANDLE thread) {
  auto object = LookupThread(thread);
  return object ? object->Id() : 0;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  auto object = LookupThread(thread);
  if (!object) return FALSE;
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *exitCode = object->ExitCode();
  return TRUE;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  auto object = LookupThread(thread);
  if (!object) return FALSE;
  object->priority = priority;
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  auto object = LookupThread(thread);
  return object ? object->priority.load() : THREAD_PRIORITY_ERROR_RETURN;
}

BOOL TerminateThread(HANDLE thread, DWORD exitCode) {
  auto object = LookupThread(thread);
  if (!object) return FALSE;
  object->Abandon(exitCode);
  return TRUE;
}

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  } while (milliseconds == INFINITE);
}

BOOL SwitchToThread() { return sched_yield() == 0 ? TRUE : FALSE; }

namespace winbase {

bool IsThreadAbandoned(HANDLE thread) {
  auto object = LookupThread(thread);
  return object && object->IsAbandoned();
}

}  // namespace winbase
