// Waitable kernel objects (events, semaphores, mutexes; threads derive from
// Waitable in thread.h) and the wait functions.
//
// All waitable state lives under one process-wide wait lock. A waiting thread
// registers on every object it waits for; when an object becomes signalled, the
// signalling thread hands it to the registered waiters it now satisfies, in
// the order they began to wait, consuming auto-reset and semaphore counts on
// their behalf. So an auto-reset event releases exactly one waiter, a
// manual-reset event all of them, PulseEvent releases only threads already
// waiting, and a wait for all objects takes them in one step. The waiters it
// satisfied are woken once the signalling thread has let go of the wait lock
// (see WaitLockHold), so none of them wakes only to block on that lock.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "winbase/handle.h"
#include "winbase/hresult.h"
#include "winbase/types.h"

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED = 0x80;
inline constexpr DWORD WAIT_ABANDONED_0 = WAIT_ABANDONED;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Names are private to the process. A name used again returns the existing
// object with ERROR_ALREADY_EXISTS (or fails with ERROR_INVALID_HANDLE when it
// names an object of another kind); otherwise GetLastError is ERROR_SUCCESS.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
BOOL PulseEvent(HANDLE event);

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount, LPCWSTR name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

namespace winbase {

struct Waiter;
struct WakeSignal;

// Holds the wait lock for a scope in which objects may become signalled. The
// waiters handed an object meanwhile are notified when the scope ends, after
// the lock is released; each wake signal is shared, so it stays valid even
// when its waiter has already seen its wait satisfied and returned.
class WaitLockHold {
 public:
  WaitLockHold();
  ~WaitLockHold();
  WaitLockHold(const WaitLockHold&) = delete;
  WaitLockHold& operator=(const WaitLockHold&) = delete;

  // Records a waiter to notify once the lock is released.
  void Wake(const std::shared_ptr<WakeSignal>& signal);

 private:
  std::unique_lock<std::mutex> lock_;
  // Most changes wake one or a few threads: those are kept here, the rest in `more_`.
  std::array<std::shared_ptr<WakeSignal>, 4> first_;
  std::size_t count_ = 0;
  std::vector<std::shared_ptr<WakeSignal>> more_;
};

// Base of every object a thread can wait for. The virtual functions and
// everything derived classes keep for them are guarded by WaitLock().
class Waitable : public KernelObject {
 public:
  // Whether a wait by `threadId` would succeed now.
  virtual bool IsSignalledFor(DWORD threadId) const = 0;
  // Takes the object for `threadId` (called only when signalled for it);
  // true when it was a mutex abandoned by its previous owner.
  virtual bool Acquire(DWORD threadId) = 0;

  void AddWaiter(Waiter* waiter) { waiters_.push_back(waiter); }
  void RemoveWaiter(Waiter* waiter);

 protected:
  // Hands the object to the waiters it now satisfies; call under `hold`
  // after a change that may have signalled it.
  void WakeWaiters(WaitLockHold& hold);

 private:
  std::vector<Waiter*> waiters_;  // in the order they began to wait
};

// The one lock behind all waitable state.
std::mutex& WaitLock();

// Marks every mutex `threadId` still owns as abandoned and frees it; called
// when that thread ends.
void AbandonMutexesOf(DWORD threadId);

}  // namespace winbase
