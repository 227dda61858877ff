// The remote-control server: a TCP server whose connections are
// CMonitoredConnection objects, and the command thread that runs their
// commands and settings against the engine, in arrival order. A start that
// waits for its RTMP servers therefore never stalls the serving cycle (the
// heartbeats of every client and their time-outs).
//
// Threads: the caller's (StartServer, StopServer), the TCP server's accept
// and serving threads, and the command thread, which holds the server
// (shared ownership) like the others. Locks: commandLock_ guards the command
// queue only; it is a leaf lock, never held while a command runs.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/remote/remote_engine.h"
#include "engine/remote/remote_frames.h"
#include "engine/remote/tcp_server.h"

namespace engine {

inline constexpr int kHeartbeatIntervalMs = 5000;
// The most commands that wait for the command thread; more are dropped.
inline constexpr size_t kCommandQueueLimit = 16;

class CServer : public CTCPServer {
 public:
  CServer(int heartbeatIntervalMs, std::shared_ptr<IRemoteEngine> owner);

  // Starts the command thread and serves on `address` and `port` with one serving thread.
  bool StartServer(const std::string& address, int port);
  // Stops serving, then the command thread (commands still waiting are dropped).
  // False when a thread had to be let go after its time-out.
  bool StopServer();
  bool IsCommandThread() const { return commandThreadId_.load() == std::this_thread::get_id(); }

  // Queues a command or setting for the command thread; false (dropped and
  // logged) when kCommandQueueLimit wait already.
  bool QueueCommand(const RemoteMessage& message);

 protected:
  std::unique_ptr<CClientConnection> CreateConnection(SOCKET socket, const sockaddr_in& peer) override;

 private:
  void CommandLoop();

  const int heartbeatIntervalMs_;
  std::shared_ptr<IRemoteEngine> owner_;
  std::mutex commandLock_;
  std::condition_variable commandsWaiting_;
  std::deque<RemoteMessage> commands_;  // under commandLock_
  bool commandsStopping_ = false;       // under commandLock_
  CEngineThread commandThread_;
  std::atomic<std::thread::id> commandThreadId_{};
};

// Runs one command (type 2) or setting (type 3) against the engine.
void RunRemoteCommand(IRemoteEngine& engine, const RemoteMessage& message);

}  // namespace engine
