/*
 * Pairs a critical section with the id of its holder, which lets the guard skip entering when its
 * own thread is already inside.
 */
#include "common/owned_lock.h"

#include "winbase/thread.h"

COwnedLock::COwnedLock() { InitializeCriticalSection(&section_); }

COwnedLock::~COwnedLock() { DeleteCriticalSection(&section_); }

void COwnedLock::Lock() {
  EnterCriticalSection(&section_);
  owner_.store(GetCurrentThreadId());
}

bool COwnedLock::TryLock() {
  if (owner_.load() == GetCurrentThreadId() || !TryEnterCriticalSection(&section_)) return false;
  owner_.store(GetCurrentThreadId());
  return true;
}

void COwnedLock::Unlock() {
  // Cleared while still inside: after leaving, another thread may have recorded its id, which this
  // store would wipe.
  owner_.store(0);
  LeaveCriticalSection(&section_);
}

COwnedLockGuard::COwnedLockGuard(COwnedLock& lock)
    : lock_(lock), entered_(lock.GetOwner() != GetCurrentThreadId()) {
  if (entered_) lock_.Lock();
}

COwnedLockGuard::~COwnedLockGuard() {
  if (entered_) lock_.Unlock();
}
