/*
 * Signals the stop event before looking at the thread, so without one it answers true at once;
 * closing the handle after a timeout leaves the thread running.
 */
#include "dialog/polling_thread.h"

#include "common/debuglog.h"
#include "winbase/handle.h"
#include "winbase/waitable.h"

namespace tavoran {

bool StopPollingThread(HANDLE stopEvent, HANDLE& thread, const wchar_t* waiting, const wchar_t* timedOut) {
  SetEvent(stopEvent);
  if (!thread) return true;
  orvaDbgLog(TRACE, 9, L"%s", waiting);
  const bool ended = WaitForSingleObject(thread, kPollingThreadStopWait) == WAIT_OBJECT_0;
  if (!ended) orvaDbgLog(TRACE, 1, L"%s", timedOut);
  CloseHandle(thread);
  thread = nullptr;
  return ended;
}

}  // namespace tavoran
