// One remote-control client: reassembles its frames, keeps the connection
// alive with heartbeats (the engine sends one about every second while the
// client sends none for a heartbeat interval, and closes the connection after
// four intervals without one), sends the audio levels when they change, and
// hands commands and settings to the server's command thread.
//
// Threads: only its serving thread (CTCPServer) calls it.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/remote/client_connection.h"
#include "engine/remote/remote_engine.h"
#include "engine/remote/remote_frames.h"

namespace engine {

class CServer;

class CMonitoredConnection : public CClientConnection {
 public:
  CMonitoredConnection(SOCKET socket, const sockaddr_in& peer, int heartbeatIntervalMs,
                       std::shared_ptr<IRemoteEngine> owner, CServer& server);

  bool OnReceive(const BYTE* data, int count) override;
  bool OnClientConnect(const std::string& address, int port) override;
  bool OnClientClose() override;
  TcpStatus CheckTimeout() override;
  void OnIdle() override;

 private:
  // False when the buffered bytes are no frame.
  bool HandleFrames();
  void Handle(const RemoteMessage& message);
  void SendAudioLevels(std::int64_t now);

  const int heartbeatIntervalMs_;
  std::int64_t lastHeartbeatSent_ = 0;
  std::int64_t lastHeartbeatReceived_ = 0;
  std::int64_t lastAudioLevelCheck_ = 0;
  RemoteFrameBuffer frames_;
  std::shared_ptr<IRemoteEngine> owner_;
  CServer& server_;
  int sentLeft_ = 0;
  int sentRight_ = 0;
  bool malformed_ = false;
};

}  // namespace engine
