/*
 * Runs one worker thread and hands it commands one at a time. CallWorker stores the parameter,
 * signals and sleeps; Reply stores the result and wakes it. Holding m_AccessLock throughout lets
 * one parameter and one result slot suffice.
 */
#include "strmbase/amthread.h"

#include "com/cocreate.h"
#include "winbase/handle.h"
#include "winbase/hresult.h"
#include "winbase/thread.h"
#include "winbase/waitable.h"

CAMThread::CAMThread(HRESULT* result) : m_EventSend(TRUE, result), m_EventComplete(FALSE, result) {}

CAMThread::~CAMThread() { Close(); }

BOOL CAMThread::Create() {
  CAutoLock lock(&m_AccessLock);
  if (ThreadExists()) return FALSE;
  DWORD threadId = 0;
  m_hThread = CreateThread(nullptr, 0, &CAMThread::InitialThreadProc, this, 0, &threadId);
  return m_hThread != nullptr;
}

DWORD CAMThread::CallWorker(DWORD parameter) {
  CAutoLock lock(&m_AccessLock);
  if (!ThreadExists()) return static_cast<DWORD>(E_FAIL);
  m_dwParam = parameter;
  m_requestPending.store(true);
  m_EventSend.Set();
  m_EventComplete.Wait();
  return m_dwReturnVal;
}

void CAMThread::Close() {
  HANDLE thread = m_hThread;
  m_hThread = nullptr;
  if (!thread) return;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

DWORD CAMThread::GetRequest() {
  // The event stays set until Reply, so asking again before that returns the same command.
  m_EventSend.Wait();
  return m_dwParam;
}

BOOL CAMThread::CheckRequest(DWORD* parameter) {
  if (!m_requestPending.load()) return FALSE;
  if (parameter) *parameter = m_dwParam;
  return TRUE;
}

void CAMThread::Reply(DWORD result) {
  m_dwReturnVal = result;
  // The command is done: CheckRequest answers FALSE from now on.
  m_requestPending.store(false);
  // Must come before the wake-up: the client may send its next command at once, and a later reset
  // would erase that signal.
  m_EventSend.Reset();
  m_EventComplete.Set();
}

HRESULT CAMThread::CoInitializeHelper() { return CoInitializeEx(nullptr, COINIT_DISABLE_OLE1DDE); }

DWORD CAMThread::InitialThreadProc(LPVOID self) {
  const HRESULT coInit = CoInitializeHelper();
  const DWORD result = static_cast<CAMThread*>(self)->ThreadProc();
  // S_FALSE counts as success and needs its CoUninitialize too.
  if (SUCCEEDED(coInit)) CoUninitialize();
  return result;
}
