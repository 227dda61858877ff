// CAMEvent: a kernel event object owned by a C++ object. Its HANDLE can be
// given to WaitForMultipleObjects alongside other handles.
#pragma once

#include "winbase/types.h"

class CAMEvent {
 public:
  // An auto-reset event (released waiters reset it) unless `manualReset`; not signalled.
  // *result gets E_OUTOFMEMORY when the event could not be made.
  explicit CAMEvent(BOOL manualReset = FALSE, HRESULT* result = nullptr);
  ~CAMEvent();
  CAMEvent(const CAMEvent&) = delete;
  CAMEvent& operator=(const CAMEvent&) = delete;

  operator HANDLE() const { return m_hEvent; }
  void Set();
  void Reset();
  // TRUE when the event was (or became) signalled within the time-out.
  BOOL Wait(DWORD milliseconds = INFINITE);
  // Wait(0): whether it is signalled now (consumes an auto-reset signal).
  BOOL Check() { return Wait(0); }

 protected:
  HANDLE m_hEvent;
};
