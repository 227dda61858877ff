/*
 * Runs the protocol of one remote client on top of the queued connection. Received bytes go
 * through the frame buffer, and each complete frame is answered on the spot, as heartbeats and
 * keys are, or passed to the server's command queue. The periodic calls do the rest: OnIdle sends
 * heartbeats and audio levels, and CheckTimeout asks for the close. A malformed stream is only
 * flagged on receipt, and the next CheckTimeout turns that flag into a shutdown.
 */
#include "engine/remote/monitored_connection.h"

#include <algorithm>

#include "common/debuglog.h"
#include "engine/remote/remote_server.h"
#include "winbase/clock.h"

namespace engine {

namespace {

// The engine sends at most one heartbeat a second to a silent client.
constexpr std::int64_t kHeartbeatResendMs = 1000;
// Four heartbeat intervals without one from the client end the connection.
constexpr std::int64_t kHeartbeatsMissed = 4;
// The shortest audio-level interval.
constexpr int kMinimumAudioLevelIntervalMs = 50;

std::int64_t Now() { return static_cast<std::int64_t>(GetTickCount64()); }

}  // namespace

CMonitoredConnection::CMonitoredConnection(SOCKET socket, const sockaddr_in& peer, int heartbeatIntervalMs,
                                           std::shared_ptr<IRemoteEngine> owner, CServer& server)
    : CClientConnection(socket, peer),
      heartbeatIntervalMs_(heartbeatIntervalMs),
      owner_(std::move(owner)),
      server_(server) {}

bool CMonitoredConnection::OnClientConnect(const std::string&, int) {
  frames_.Clear();
  // Both times start at the connect, so a new client has the full time-out before it must send its
  // first heartbeat.
  lastHeartbeatSent_ = lastHeartbeatReceived_ = Now();
  orvaDbgLogA(TRACE, 1, "CMonitoredConnection OnClientConnect time = %lld\n",
              static_cast<long long>(lastHeartbeatSent_));
  return true;
}

bool CMonitoredConnection::OnClientClose() {
  orvaDbgLogA(TRACE, 1, "CMonitoredConnection OnClientClose\n");
  frames_.Clear();
  return true;
}

bool CMonitoredConnection::OnReceive(const BYTE* data, int count) {
  orvaDbgLog(TRACE, 1, L"CMonitoredConnection::OnReceive enter");
  // The buffer takes what fits and hands out its complete frames before it
  // takes the rest, so no byte of a well-formed stream is lost.
  size_t done = 0;
  const auto total = static_cast<size_t>(count);
  // The loop always advances: when HandleFrames returns true, the buffer holds at most an
  // incomplete frame, which is shorter than the capacity, so the next Append takes at least one
  // byte.
  while (!malformed_ && done < total) {
    done += frames_.Append(data + done, total - done);
    if (!HandleFrames()) malformed_ = true;
  }
  return true;
}

bool CMonitoredConnection::HandleFrames() {
  RemoteMessage message;
  for (;;) {
    switch (frames_.TakeMessage(&message)) {
      case FrameResult::kMessage: Handle(message); break;
      case FrameResult::kNeedMore: return true;
      case FrameResult::kMalformed:
        orvaDbgLog(TRACE, 1, L"CMonitoredConnection: malformed frame (%d bytes held), closing the client",
                   static_cast<int>(frames_.Held()));
        frames_.Clear();
        return false;
    }
  }
}

void CMonitoredConnection::Handle(const RemoteMessage& message) {
  switch (message.type) {
    // Only heartbeat frames renew this time. A client that sends keys or commands but no
    // heartbeats still times out.
    case kRemoteHeartbeat: lastHeartbeatReceived_ = Now(); return;
    case kRemoteKeyEvent:
      orvaDbgLog(TRACE, 1, L"received keyCode %d(%x) %d", message.value, message.value, message.flags);
      // The key code is the low 16 bits of the value, and bit 2 of the flags marks a release:
      // flags 2 or 3 release the key, 0 or 1 press it.
      if (owner_) owner_->PostKey(static_cast<int>(message.value & 0xFFFF), (message.flags & kKeyEventKeyUp) != 0);
      return;
    case kRemoteCommand:
    case kRemoteSetting:
      if (owner_) server_.QueueCommand(message);
      return;
    default:
      orvaDbgLog(TRACE, 1, L"unknown message: type=%d, size=%d, vk=%d, flags=%d", message.type, message.payloadLength,
                 message.value, message.flags);
  }
}

TcpStatus CMonitoredConnection::CheckTimeout() {
  if (malformed_) return TCP_SHUTDOWN;
  // With an interval of 5000 ms the connection ends 20000 ms after the last heartbeat received.
  if (Now() - lastHeartbeatReceived_ >= kHeartbeatsMissed * heartbeatIntervalMs_) {
    orvaDbgLog(TRACE, 1, L"CMonitoredConnection Heartbeat timeout");
    return TCP_SHUTDOWN;
  }
  return TCP_SUCCESS;
}

void CMonitoredConnection::OnIdle() {
  const std::int64_t now = Now();
  // Both conditions must hold. With an interval of 5000 ms, the engine stays quiet for the first 5
  // seconds of silence, then sends at most one heartbeat a second until the client answers or
  // times out.
  if (now - lastHeartbeatReceived_ > heartbeatIntervalMs_ && now - lastHeartbeatSent_ > kHeartbeatResendMs) {
    const auto frame = HeartbeatFrame();
    Send(frame.data(), static_cast<int>(frame.size()));
    lastHeartbeatSent_ = now;
    orvaDbgLog(TRACE, 3, L"CMonitoredConnection Send heartbeat");
  }
  if (owner_) SendAudioLevels(now);
}

void CMonitoredConnection::SendAudioLevels(std::int64_t now) {
  // Needs owner_, which OnIdle checks before the call. An interval set to 0 or 10 is raised to 50
  // ms.
  const int interval = std::max(owner_->AudioLevelInterval(), kMinimumAudioLevelIntervalMs);
  if (now - lastAudioLevelCheck_ <= interval) return;
  lastAudioLevelCheck_ = now;
  const int left = owner_->GetAudioLevel(0);
  const int right = owner_->GetAudioLevel(1);
  // The remembered levels start at 0, so a client hears nothing until a level first differs from
  // 0.
  if (left == sentLeft_ && right == sentRight_) return;
  const auto frame = AudioLevelFrame(left, right);
  Send(frame.data(), static_cast<int>(frame.size()));
  orvaDbgLog(TRACE, 3, L"CMonitoredConnection Send audio levels: left = %i, right = %i", left, right);
  sentLeft_ = left;
  sentRight_ = right;
}

}  // namespace engine
