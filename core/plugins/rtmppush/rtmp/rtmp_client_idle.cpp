// The idle thread of a tunnelled CRTMPClient: after each second without a
// "send" request it sends an idle poll, so what the server sends (a ping
// request) reaches the client while the source sends nothing.
//
// Threads: the idle thread, from a successful tunnelled Connect until Close;
// Connect starts it and Close ends it, from the caller's thread. Locks: the
// idle thread takes the socket lock inside SendIdle only, and nothing while
// it waits; Close waits for it only when the caller does not hold the socket
// lock (the thread may be waiting for that lock to send its poll).
#include "common/debuglog.h"
#include "core/plugins/rtmppush/rtmp/rtmp_client.h"
#include "winbase/thread.h"

namespace {

constexpr DWORD kIdleIntervalMs = 1000;
// How long Start waits for a thread of an earlier connection that was told to end.
constexpr DWORD kEarlierThreadStopMs = 1000;

}  // namespace

void CRTMPClient::StartIdleThread() {
  idleThread_.Stop(kEarlierThreadStopMs);
  idleStop_.Reset();
  idleSendAllowed_.Set();
  if (!idleThread_.Start(&CRTMPClient::IdleThreadMain, this)) {
    orvaDbgLog(ERROR, 0, L"CRTMPClient: Error: the RTMPT idle thread could not be started");
  }
}

void CRTMPClient::StopIdleThread() {
  idleStop_.Set();
  if (GetSocketLock().GetOwner() != GetCurrentThreadId()) idleThread_.Stop(WaitDelay());
}

void CRTMPClient::IdleThreadMain(void* context, const WorkerRun& run) {
  static_cast<CRTMPClient*>(context)->IdleLoop(run);
}

void CRTMPClient::IdleLoop(const WorkerRun& run) {
  orvaDbgLog(TRACE, 3, L"CRTMPClient: RTMPT idle thread");
  while (run.IsRunning() && !idleStop_.Wait(kIdleIntervalMs)) {
    if (idleSendAllowed_.Wait(0)) SendIdle();
    idleSendAllowed_.Set();
  }
  orvaDbgLog(TRACE, 3, L"CRTMPClient: RTMPT idle thread ends");
}
