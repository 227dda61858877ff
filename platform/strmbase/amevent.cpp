/*
 * Creates, signals and closes one kernel event, reporting a failed creation only through the
 * result pointer.
 */
#include "strmbase/amevent.h"

#include "winbase/handle.h"
#include "winbase/hresult.h"
#include "winbase/waitable.h"

CAMEvent::CAMEvent(BOOL manualReset, HRESULT* result) : m_hEvent(CreateEventW(nullptr, manualReset, FALSE, nullptr)) {
  if (!m_hEvent && result) *result = E_OUTOFMEMORY;
}

CAMEvent::~CAMEvent() {
  if (m_hEvent) CloseHandle(m_hEvent);
}

void CAMEvent::Set() { SetEvent(m_hEvent); }

void CAMEvent::Reset() { ResetEvent(m_hEvent); }

// A failed wait gives FALSE too, just like a time-out.
BOOL CAMEvent::Wait(DWORD milliseconds) { return WaitForSingleObject(m_hEvent, milliseconds) == WAIT_OBJECT_0; }
