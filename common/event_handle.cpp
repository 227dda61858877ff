/*
 * Set and Reset both go through Change, which updates a manual-reset event and its flag under one
 * lock, so that Wait(0) can answer from the flag alone.
 */
#include "common/event_handle.h"

#include "winbase/handle.h"
#include "winbase/waitable.h"

CEventHandle::CEventHandle(bool manualReset)
    : manualReset_(manualReset), handle_(CreateEventW(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr)) {}

CEventHandle::~CEventHandle() { Close(); }

void CEventHandle::Close() {
  // The exchange gives the handle to one caller only, so a second Close, or the destructor after
  // Close, finds null and does not close it twice.
  HANDLE handle = handle_.exchange(nullptr);
  if (handle) CloseHandle(handle);
}

bool CEventHandle::Set() { return Change(SetEvent, true); }

bool CEventHandle::Reset() { return Change(ResetEvent, false); }

bool CEventHandle::Change(BOOL (*apply)(HANDLE), bool signalled) {
  if (!manualReset_) {
    HANDLE handle = handle_.load();
    return handle && apply(handle);
  }
  std::lock_guard<std::mutex> hold(change_lock_);
  HANDLE handle = handle_.load();
  if (!handle || !apply(handle)) return false;
  signalled_.store(signalled);
  return true;
}

bool CEventHandle::Wait(DWORD milliseconds) {
  HANDLE handle = handle_.load();
  if (!handle) return false;
  if (manualReset_ && milliseconds == 0) return signalled_.load();
  return WaitForSingleObject(handle, milliseconds) == WAIT_OBJECT_0;
}
