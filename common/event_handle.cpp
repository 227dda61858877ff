#include "common/event_handle.h"

#include "winbase/handle.h"
#include "winbase/waitable.h"

CEventHandle::CEventHandle(bool manualReset)
    : handle_(CreateEventW(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr)) {}

CEventHandle::~CEventHandle() { Close(); }

void CEventHandle::Close() {
  HANDLE handle = handle_.exchange(nullptr);
  if (handle) CloseHandle(handle);
}

bool CEventHandle::Set() {
  HANDLE handle = handle_.load();
  return handle && SetEvent(handle);
}

bool CEventHandle::Reset() {
  HANDLE handle = handle_.load();
  return handle && ResetEvent(handle);
}

bool CEventHandle::Wait(DWORD milliseconds) {
  HANDLE handle = handle_.load();
  return handle && WaitForSingleObject(handle, milliseconds) == WAIT_OBJECT_0;
}
