// A small TCP server: one accept thread hands each new connection to the
// least busy of a fixed pool of serving threads; each serving thread runs
// cycles of about 10 ms in which it receives from its clients, asks each
// whether it timed out, gives each a turn for periodic work and puts out
// their queued bytes. A derived server makes its own connections
// (CreateConnection).
//
// Threads: the caller's (Start, Stop), the accept thread and the serving
// threads. Each thread holds the server (shared ownership, so a server must
// be made with std::make_shared), so one that is let go after its stop
// time-out never touches freed memory. The accept thread waits in poll on
// the listening socket and a wake descriptor, which Stop signals (closing a
// socket does not wake a blocked accept here). Locks: the server lock guards
// the thread list, then each serving thread's queue lock guards its clients
// (always in this order); all work on a connection runs on its serving
// thread under that thread's queue lock.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/pipeline/engine_thread.h"
#include "engine/remote/client_connection.h"

namespace engine {

// The size of a serving thread's receive buffer.
inline constexpr int kServingBufferSize = 66560;
// How long Stop waits for each thread before it lets the thread go.
inline constexpr DWORD kServerThreadStopTimeout = 2000;
// The most clients served at once by default.
inline constexpr int kDefaultClientLimit = 8;

class CTCPServer : public std::enable_shared_from_this<CTCPServer> {
 public:
  CTCPServer();
  virtual ~CTCPServer();
  CTCPServer(const CTCPServer&) = delete;
  CTCPServer& operator=(const CTCPServer&) = delete;

  // Listens on `address` (dotted IPv4 text, empty: every interface) and
  // `port` (0: a free one) and starts the accept thread and `servingThreads`
  // serving threads: true when it serves. A server that runs is not started twice.
  bool Start(const std::string& address, int port, int servingThreads);
  // Stops accepting and serving and closes every connection (OnClientClose
  // once each). True; false when a thread had to be let go after its time-out.
  bool Stop();
  bool IsRunning();
  // The port the server listens on, -1 while it does not.
  int Port();

  // Limits for the next connections: the clients served at once (a further
  // connection is accepted and closed at once) and each client's outgoing queue.
  void SetClientLimit(int clients) { clientLimit_.store(clients); }
  void SetOutgoingLimit(size_t bytes) { outgoingLimit_.store(bytes); }

  static std::string FormatIPv4Address(const sockaddr_in& address);

 protected:
  virtual bool OnClientConnect(CClientConnection* connection, const std::string& address, int port);
  virtual bool OnClientClose(CClientConnection* connection);
  virtual bool OnReceive(CClientConnection* connection, const BYTE* data, int count);
  // A new connection that takes over `socket`, or null (the socket is closed then).
  virtual std::unique_ptr<CClientConnection> CreateConnection(SOCKET socket, const sockaddr_in& peer);

 private:
  struct ServingThread {
    std::mutex queueLock;
    std::deque<std::unique_ptr<CClientConnection>> clients;  // under queueLock
    std::vector<BYTE> buffer = std::vector<BYTE>(kServingBufferSize);
    CEngineThread thread;
  };

  void AcceptLoop();
  void Admit(SOCKET socket, const sockaddr_in& peer);
  void ServingLoop(ServingThread& serving, CEventHandle& stop);
  // One cycle; false once Stop woke the threads.
  bool ServeCycle(ServingThread& serving);
  // Receives, checks the time-out, gives the idle turn and puts out queued
  // bytes: false when the connection is to be closed.
  bool Serve(ServingThread& serving, CClientConnection& client, short events);
  void Close(std::unique_ptr<CClientConnection> client);

  CTCPBase listening_;
  int wake_ = -1;  // an eventfd: readable once Stop wants every thread to end
  std::mutex serverLock_;
  std::deque<std::shared_ptr<ServingThread>> servingThreads_;  // under serverLock_
  CEngineThread acceptThread_;
  std::atomic<bool> running_{false};
  std::atomic<int> clientCount_{0};
  std::atomic<int> clientLimit_{kDefaultClientLimit};
  std::atomic<size_t> outgoingLimit_{kDefaultOutgoingLimit};
};

}  // namespace engine
