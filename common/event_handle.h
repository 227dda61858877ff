// Owner of one unnamed Win32 event (manual or auto reset), created not signalled.
#pragma once

#include <atomic>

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
  std::atomic<HANDLE> handle_;
};
