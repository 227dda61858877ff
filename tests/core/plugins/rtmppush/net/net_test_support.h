// Helpers of the network layer tests: a loopback server run by a thread of the
// test, a client that records what its receive thread hands over, and small
// data helpers.
//
// Threads: the server's thread accepts and runs one session at a time; the
// test thread starts and stops it, within a deadline (deadline_thread.h).
// The shared state's lock guards the open connection, so the stop can wake
// a session blocked on it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <cryptopp/sha.h>

#include "core/plugins/rtmppush/net/tcp_client.h"
#include "support/deadline_thread.h"
#include "support/loopback.h"
#include "support/wait_until.h"
#include "winbase/types.h"

namespace nettest {

using orvatest::WaitUntil;

// A TCP server on 127.0.0.1 on a free port. Each accepted connection runs
// the session on the server's thread; the next is accepted when it returns.
class LoopbackServer {
 public:
  // The session gets the connection and a flag that turns true when the server stops.
  using Session = std::function<void(int connection, const std::atomic<bool>& stopping)>;

  explicit LoopbackServer(Session session, int backlog = 8);
  // Stops the thread within the deadline (an open connection is shut down
  // first), or fails the test.
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int Port() const { return shared_->listener.Port(); }
  // Connections accepted so far.
  int Accepted() const { return shared_->accepted.load(); }

 private:
  // What the server's thread uses; it outlives the server when the thread is left behind.
  struct Shared {
    Shared(Session sessionToRun, int backlog) : session(std::move(sessionToRun)), listener(backlog) {}
    void Run(const std::atomic<bool>& stopping);
    void Wake();

    const Session session;
    orvatest::LoopbackListener listener;
    std::atomic<int> accepted{0};
    std::mutex connectionLock;
    int connection = -1;
  };

  std::shared_ptr<Shared> shared_;
  orvatest::DeadlineThread thread_;
};

// What reading sessions saw: byte count and SHA-256 of everything, the hash
// complete once a session ended.
class ReceivedData {
 public:
  void Add(const BYTE* data, std::size_t length);
  void Finish();
  bool Finished() const;
  std::size_t Count() const;
  // Hex SHA-256 of the bytes up to the end of the first session.
  std::string Sha256() const;

 private:
  mutable std::mutex lock_;
  CryptoPP::SHA256 hash_;
  std::size_t count_ = 0;
  std::string digest_;
  bool finished_ = false;
};

// Sessions: read everything until the peer closes; send `greeting` and then
// hold the connection without reading; close at once; send `data` and close.
LoopbackServer::Session ReadAll(ReceivedData& received);
LoopbackServer::Session HoldWithoutReading(std::vector<BYTE> greeting = {});
LoopbackServer::Session CloseAtOnce();
LoopbackServer::Session SendAndClose(std::vector<BYTE> data);

// Reproducible bytes that differ from position to position.
std::vector<BYTE> PatternBytes(std::size_t count, unsigned seed);
std::string Sha256Of(const std::vector<BYTE>& data);

// Parameters for 127.0.0.1 with short time-outs.
TcpConnectParams LoopbackParams(int port, int sendBufferSize = 0, int packetSize = 0);

// A client that keeps every byte its receive thread delivers and counts lost connections.
class RecordingClient : public CTCPClient {
 public:
  ~RecordingClient() override { StopReceiving(); }

  void OnReceive(const BYTE* data, int length, BYTE* reconnectOnClose) override;
  void OnCloseConnection() override;

  // The next lost connection is answered with a reconnect.
  void ReconnectOnNextClose() { reconnectNext_.store(true); }
  std::vector<BYTE> Received() const;
  int ClosedConnections() const { return closed_.load(); }

 private:
  mutable std::mutex lock_;
  std::vector<BYTE> received_;
  std::atomic<int> closed_{0};
  std::atomic<bool> reconnectNext_{false};
};

}  // namespace nettest
