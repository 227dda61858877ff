// A critical section that knows which thread holds it, and a scoped guard that
// enters it only when the calling thread does not hold it already, so nested
// locking of one lock on one thread is safe.
#pragma once

#include <atomic>

#include "winbase/sync.h"
#include "winbase/types.h"

class COwnedLock {
 public:
  COwnedLock();
  ~COwnedLock();
  COwnedLock(const COwnedLock&) = delete;
  COwnedLock& operator=(const COwnedLock&) = delete;

  // Enters the critical section, then records the calling thread as owner.
  void Lock();
  // Enters, then records the calling thread as owner, only when no thread
  // (the calling one included) holds it; false otherwise, without waiting.
  bool TryLock();
  // Clears the owner, then leaves the critical section.
  void Unlock();
  // The id of the thread that holds the lock, 0 when it is free.
  DWORD GetOwner() const { return owner_.load(); }

 private:
  CRITICAL_SECTION section_;
  std::atomic<DWORD> owner_{0};
};

class COwnedLockGuard {
 public:
  explicit COwnedLockGuard(COwnedLock& lock);
  ~COwnedLockGuard();
  COwnedLockGuard(const COwnedLockGuard&) = delete;
  COwnedLockGuard& operator=(const COwnedLockGuard&) = delete;

 private:
  COwnedLock& lock_;
  bool entered_;
};
