// Owner of one unnamed Win32 event (manual or auto reset), created not signalled.
//
// A manual-reset event changes only through Set and Reset (a wait never resets
// it), so it keeps its state in a flag as well: Wait(0) on it reads the flag
// instead of looking up the handle and taking the platform's wait lock. Such
// polls run several times per sample on streaming threads. Set and Reset keep
// the event and the flag in step under a lock of their own; other threads may
// wait on Handle() as on any event, but must not set or reset it through it.
#pragma once

#include <atomic>
#include <mutex>

#include "winbase/types.h"

class CEventHandle {
 public:
  explicit CEventHandle(bool manualReset);
  ~CEventHandle();
  CEventHandle(const CEventHandle&) = delete;
  CEventHandle& operator=(const CEventHandle&) = delete;

  // Closes the event; later calls fail (Set, Reset) or time out at once (Wait).
  void Close();
  bool Set();
  bool Reset();
  // True when the event was signalled within `milliseconds` (INFINITE waits for ever).
  bool Wait(DWORD milliseconds);
  // The event handle for waits on several objects; null once closed.
  HANDLE Handle() const { return handle_.load(); }

 private:
  // Applies SetEvent or ResetEvent; a manual-reset event's flag follows.
  bool Change(BOOL (*apply)(HANDLE), bool signalled);

  const bool manualReset_;
  std::atomic<HANDLE> handle_;
  std::mutex change_lock_;              // Set and Reset of a manual-reset event
  std::atomic<bool> signalled_{false};  // a manual-reset event's state
};
