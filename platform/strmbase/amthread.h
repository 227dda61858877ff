// CAMThread: a worker thread that takes commands. A client thread sends a
// command with CallWorker and blocks until the worker answers it with Reply;
// the worker waits for commands with GetRequest or polls with CheckRequest.
//
// Threads: the worker runs ThreadProc; client threads call CallWorker, one at
// a time (m_AccessLock). m_WorkerLock is for the derived class to guard what
// worker and clients share. Close waits for the worker to end.
//
// A pending command is marked in an atomic flag besides the event: a worker
// polls CheckRequest once per sample or more, and reading the flag costs no
// handle lookup and no wait lock.
#pragma once

#include <atomic>

#include "strmbase/amevent.h"
#include "strmbase/critsec.h"
#include "winbase/types.h"

class CAMThread {
 public:
  explicit CAMThread(HRESULT* result = nullptr);
  virtual ~CAMThread();
  CAMThread(const CAMThread&) = delete;
  CAMThread& operator=(const CAMThread&) = delete;

  CCritSec m_AccessLock;  // one client at a time
  CCritSec m_WorkerLock;  // for the derived class

  // Starts the worker; FALSE when it runs already or cannot start.
  BOOL Create();
  // Sends a command and waits for the reply; E_FAIL when no worker runs.
  DWORD CallWorker(DWORD parameter);
  // Waits for the worker to end (it must have been told to) and forgets it.
  void Close();
  BOOL ThreadExists() const { return m_hThread != nullptr; }

  // Worker side: waits for the next command.
  DWORD GetRequest();
  // Worker side: whether a command waits; it stays pending until Reply.
  BOOL CheckRequest(DWORD* parameter);
  // Worker side: answers the pending command.
  void Reply(DWORD result);
  // Signalled while a command waits, for waits on several handles.
  HANDLE GetRequestHandle() const { return m_EventSend; }
  DWORD GetRequestParam() const { return m_dwParam; }

  // Enters COM on the calling thread (multithreaded); the worker does this first.
  static HRESULT CoInitializeHelper();

 protected:
  // The worker's body; its result is the thread's exit code.
  virtual DWORD ThreadProc() = 0;

  HANDLE m_hThread = nullptr;

 private:
  static DWORD InitialThreadProc(LPVOID self);

  CAMEvent m_EventSend;      // manual reset: set while a command waits
  CAMEvent m_EventComplete;  // auto reset: the reply
  std::atomic<bool> m_requestPending{false};  // set before m_EventSend, cleared before its reset
  DWORD m_dwParam = 0;
  DWORD m_dwReturnVal = 0;
};
