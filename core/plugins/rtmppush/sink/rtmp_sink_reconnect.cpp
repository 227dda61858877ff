// CRTMPSink: the network status, noticing a lost connection, the reconnect
// worker, connecting with port fallbacks, the connection failure messages,
// and the restart worker. Threads and locks: see rtmp_sink.h. The reconnect
// worker holds the init lock for its whole attempt and the sink lock only
// for state updates; the restart worker holds the restart lock throughout.
#include <algorithm>

#include "common/debuglog.h"
#include "common/event_callback.h"
#include "common/log_mask.h"
#include "common/registry_settings.h"
#include "core/plugins/rtmppush/sink/connect_errors.h"
#include "core/plugins/rtmppush/sink/rtmp_sink.h"

namespace {

constexpr int kReceiveThreadDelayMs = 10;
constexpr DWORD kRestartStopMs = 1000;
constexpr DWORD kRestartUnpublishWaitMs = 100;

// What a connection with fallbacks says, at opening (logged) and on
// reconnection (raised as warnings).
struct FallbackTexts {
  const char* defaultPortFailed;
  const char* tryingPorts;
  const char* tryingTunnel;
};
constexpr FallbackTexts kOpenTexts{"RTMPSink: Error: could not connect to default port %d", "trying fallback to 443",
                                   "trying tunnel (RTMPT, port 80)"};
constexpr FallbackTexts kReconnectTexts{"RTMPSink: Error: could not connect to default port %d",
                                        "could not connect - trying fallback to 443",
                                        "could not connect - trying tunnel (RTMPT, port 80)"};

}  // namespace

int CRTMPSink::GetSinkStatus() {
  if (m_hReconnecting.Wait(0)) {
    orvaDbgLog(TRACE, 5, L"CRTMPSink::GetSinkStatus Reconnecting signaled - SINK_RECONNECTION");
    return SINK_RECONNECTION;
  }
  COwnedLockGuard guard(sink_lock_);
  if (client_.IsConnected()) return SINK_READY;
  if (ReconnectionsLeft()) {
    orvaDbgLog(TRACE, 5, L"CRTMPSink::GetSinkStatus client inactive - reconnect left - SINK_RECONNECTION");
    return SINK_RECONNECTION;
  }
  if (status_ != RTMPWriterDisconnected) {
    orvaDbgLog(TRACE, 1, L"CRTMPSink::GetSinkStatus client inactive - no reconnect left - send RTMPWriterDisconnected");
    SendStatus(RTMPWriterDisconnected);
  }
  if (!forced_reconnect_) {
    orvaDbgLog(TRACE, 5, L"CRTMPSink::GetSinkStatus client inactive - NO reconnect left - SINK_ERROR");
  }
  return SINK_ERROR;
}

bool CRTMPSink::ReconnectionsLeft() const {
  return reconnect_attempts_ < 0 || reconnect_counter_ < reconnect_attempts_;
}

// The first step of a multiplex pass while the connection is lost or a
// reconnection is forced.
void CRTMPSink::HandleLostConnection() {
  bool left = false;
  bool lost = false;
  {
    // Under the sink lock, as Close deactivates the sink: a pass that looked
    // before Close reports nothing after it (and its worker finds the sink closed).
    COwnedLockGuard guard(sink_lock_);
    if (!active_) return;
    // Read under the lock the reconnect worker counts its attempts under: a
    // count read before the last attempt failed would set the reconnecting
    // event again after the worker has reset it, and with no attempt left no
    // worker would reset it again: the sink would say it is reconnecting for ever.
    left = ReconnectionsLeft();
    if (!m_hReconnecting.Wait(0) && left) {
      orvaDbgLog(TRACE, 1, L"CRTMPSink::Interleave Setting event m_hReconnecting");
      m_hReconnecting.Set();
      ReleaseHeldProducers();
    }
    lost = !reconnect_worker_.IsRunning() && connected_indicator_;
    if (lost) {
      connected_indicator_ = false;
      SendStatus(left ? RTMPWriterReconnecting : RTMPWriterDisconnected);
    }
  }
  if (lost) OnEvent("error", "RTMP disconnection from server while encoding");
  if (left) StartReconnectWhenDue();
  ResetTracks();
}

void CRTMPSink::StartReconnectWhenDue() {
  {
    COwnedLockGuard guard(sink_lock_);
    const LONGLONG sinceLast = clock_.GetTime() - last_reconnect_attempt_;
    if (sinceLast >= 0 && sinceLast <= settings_.reconnectInterval) return;
    last_reconnect_attempt_ = clock_.GetTime();
  }
  if (reconnect_worker_.IsRunning()) {
    orvaDbgLog(TRACE, 1, L"Trying to reconnect: previous thread is still active");
    return;
  }
  orvaDbgLog(TRACE, 1, L"Trying to reconnect");
  StartWorker(reconnect_worker_, ReconnectThreadProc);
}

void CRTMPSink::ReconnectThreadProc(void* context, const WorkerRun&) {
  auto* sink = static_cast<CRTMPSink*>(context);
  const LeavingWorker leaving{sink->workers_in_sink_};
  try {
    sink->ReconnectAttempt();
  } catch (...) {
    orvaDbgLog(ERROR, 0, L"ReconnectAttempt: exception");
  }
}

// A worker started by a pass that looked just before Close finds the sink
// inactive and leaves it closed; one that connects while Close runs drops
// its connection and reports nothing.
void CRTMPSink::ReconnectAttempt() {
  COwnedLockGuard initGuard(init_lock_);
  orvaDbgLog(TRACE, 1, L"ReconnectAttempt");
  if (!active_) return;
  if (client_.IsConnected() && !forced_reconnect_) {
    FinishReconnectAttempt();
    return;
  }
  if (reconnect_counter_ == 0) {
    orvaDbgLog(TRACE, 1, L"First reconnect attempt, closing client.");
    client_.Close();
  }
  SetUpTimecode();
  const bool connected = ConnectWithFallbacks(true);
  if (!connected) client_.Close();
  if (!ReportReconnectAttempt(connected)) {
    orvaDbgLog(TRACE, 1, L"ReconnectAttempt: the sink was closed meanwhile");
    client_.Close();
    return;
  }
  // Without it the acknowledged bitrate and round trip would read 0 for the rest of the stream.
  if (connected && sniffing_) ObserveConnection();
  FinishReconnectAttempt();
}

// The attempt's event and status; false, with nothing reported, once Close
// has deactivated the sink. Under the sink lock (the host's callbacks run
// under it anyway), so Close's own status comes either before it (and nothing
// is reported) or after it.
bool CRTMPSink::ReportReconnectAttempt(bool connected) {
  COwnedLockGuard guard(sink_lock_);
  if (!active_) return false;
  const std::string url = MaskUrl(settings_.tcUrl);
  if (connected) {
    OnEvent("info", "Reconnection succeeded: try %d to reconnect to %s", reconnect_counter_.load(), url.c_str());
    reconnect_counter_ = 0;
    connected_indicator_ = true;
    own_port_ = client_.GetOwnPort();
    SendStatus(RTMPWriterConnected);
    return true;
  }
  OnEvent("error", "Reconnection failed: try %d to reconnect to %s: %s", reconnect_counter_.load(), url.c_str(),
          client_.GetFailureReason().c_str());
  if (reconnect_attempts_ >= 0 && ++reconnect_counter_ >= reconnect_attempts_) SendStatus(RTMPWriterDisconnected);
  return true;
}

// Under the init lock. After success or the last attempt the stream starts
// again with fresh timing at the next configuration unit; otherwise the
// reconnection goes on. Nothing changes once Close has deactivated the sink.
void CRTMPSink::FinishReconnectAttempt() {
  const bool exhausted = reconnect_attempts_ >= 0 && reconnect_counter_ >= reconnect_attempts_;
  {
    COwnedLockGuard guard(sink_lock_);
    if (!active_) return;
    if (!client_.IsConnected() && !exhausted) {
      SendStatus(RTMPWriterReconnecting);
      return;
    }
    waiting_for_configuration_ = true;
    last_dropped_before_configuration_ = BS::kNoTime;
    if (settings_.absoluteTimestamps != 0) {
      m_iRefUTCTimeInit = clock_.GetTime();
    } else {
      time_shift_ = BS::kNoTime;
      first_time_ = BS::kNoTime;
      clock_.Reset();
      meter_.RestartClock();
      last_reconnect_attempt_ = 0;
    }
    meter_.ForgetBytesSent();
    forced_reconnect_ = false;
  }
  orvaDbgLog(TRACE, 1, L"CRTMPSink::ReconnectAttempt Resetting event m_hReconnecting");
  m_hReconnecting.Reset();
}

// Connects on the kept settings' port, then on the fallbacks the registry or
// the settings allow. Under the init lock.
bool CRTMPSink::ConnectWithFallbacks(bool reconnecting) {
  const FallbackTexts& texts = reconnecting ? kReconnectTexts : kOpenTexts;
  const PortList ports = FallbackPorts(settings_.port, settings_.tunnel != 0);
  if (ConnectOnPort(ports[0], false)) return true;
  Warn(reconnecting, texts.defaultPortFailed, ports[0]);
  client_.Close();
  const int fallbackPorts = getRegistryKey(kRtmpSinkRegistryKey, L"FallbackPorts", settings_.allowFallbackPorts);
  const int fallbackTunnel = getRegistryKey(kRtmpSinkRegistryKey, L"FallbackTunnel", settings_.allowFallbackTunnel);
  if (fallbackPorts != 0) {
    Warn(reconnecting, texts.tryingPorts, 0);
    if (ConnectOnPort(ports[1], false)) return true;
    client_.Close();
    if (ConnectOnPort(ports[2], false)) return true;
  }
  if (fallbackTunnel != 0) {
    Warn(reconnecting, texts.tryingTunnel, 0);
    client_.Close();
    if (ConnectOnPort(ports[3], true)) return true;
  }
  return false;
}

void CRTMPSink::Warn(bool raise, const char* format, int port) {
  if (raise) {
    OnEvent("warning", format, port);
  } else {
    orvaDbgLogA(TRACE, 1, format, port);
  }
}

bool CRTMPSink::ConnectOnPort(LONG port, bool otherTransport) {
  RTMPSinkSettings attempt;
  {
    COwnedLockGuard guard(sink_lock_);
    attempt = settings_;
  }
  attempt.port = port;
  if (otherTransport) attempt.tunnel = attempt.tunnel != 0 ? 0 : 1;
  return client_.Connect(attempt, kReceiveThreadDelayMs) == kConnectPublished;
}

int CRTMPSink::ReportConnectError(int code) {
  const std::string message =
      ConnectErrorMessage(code, settings_.tcUrl, settings_.streamName, client_.GetFailureReason());
  if (!message.empty()) OnEvent("error", "%s", message.c_str());
  COwnedLockGuard guard(sink_lock_);
  connect_error_ = message;
  return code;
}

std::string CRTMPSink::GetConnectError() {
  COwnedLockGuard guard(sink_lock_);
  return connect_error_;
}

void CRTMPSink::ForceReconnect() {
  if (!IsInited() || !ReconnectionsLeft()) return;
  orvaDbgLog(TRACE, 1, L"CRTMPSink::ForceReconnect: closing the connection");
  client_.Close();
  data_event_.Set();  // the multiplex thread notices the closed connection now
}

// Stops the reconnect worker, with a time-out that covers a wait for the server.
void CRTMPSink::StopReconnectWorker() {
  const int waitDelay = static_cast<int>(CRTMPClient::WaitDelay());
  if (waitDelay >= reconnect_timeout_) {
    reconnect_timeout_ = waitDelay + 1000;
    orvaDbgLog(TRACE, 1, L"CRTMPSink warning: setting thread timeout to %d", reconnect_timeout_.load());
  }
  reconnect_worker_.Stop(static_cast<DWORD>(reconnect_timeout_.load()));
}

void CRTMPSink::StartRestartStream() {
  if (restart_worker_.IsStarted()) restart_worker_.Stop(kRestartStopMs);
  StartWorker(restart_worker_, RestartThreadProc);
}

void CRTMPSink::RestartThreadProc(void* context, const WorkerRun&) {
  auto* sink = static_cast<CRTMPSink*>(context);
  const LeavingWorker leaving{sink->workers_in_sink_};
  try {
    sink->RestartStream();
  } catch (...) {
    orvaDbgLog(ERROR, 0, L"RestartStream: exception");
  }
}

// Unpublishes, empties every queue, and publishes again.
void CRTMPSink::RestartStream() {
  COwnedLockGuard restartGuard(restart_lock_);
  orvaDbgLog(TRACE, 1, L"RestartStream");
  client_.SetRestarting(true);
  if (tunables_.republishOnRestart != 0) {
    orvaDbgLog(TRACE, 1, L"RestartStream FCUnpublishStream");
    client_.FCUnpublishAndWait(0, kRestartUnpublishWaitMs);
  }
  // The send buffer is left to drain: it holds chunked messages, and emptying
  // it could cut one in the middle, which makes the server drop the connection.
  orvaDbgLog(TRACE, 1, L"RestartStream Lock");
  {
    COwnedLockGuard guard(sink_lock_);
    orvaDbgLog(TRACE, 1, L"RestartStream size %d", static_cast<int>(tracks_.size()));
    for (RTMPSinkTrack* track : tracks_) {
      track->parser->Reset(0);
      orvaDbgLog(TRACE, 3, L"RestartStream clean");
      BS::ClearPacketQueue(track->queue);
    }
  }
  if (tunables_.republishOnRestart != 0) {
    orvaDbgLog(TRACE, 1, L"RestartStream FCPublishStream");
    client_.FCPublishAndWait(0);
  }
  orvaDbgLog(TRACE, 1, L"RestartStream end");
  client_.SetRestarting(false);
}
