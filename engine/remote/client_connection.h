// One accepted client of the TCP server: its socket, the peer's address, the
// callbacks a derived connection overrides, and its outgoing queue.
//
// Sends never block: the socket is non-blocking and Send queues the bytes
// and puts out what the socket takes now; the serving thread puts out the
// rest as the socket has room. What waits for the client, in the queue and
// unsent in the socket, is held to the outgoing limit: a connection that
// would go beyond it, or whose send failed, is marked failed and closed by
// its serving thread (a client that stopped reading).
//
// Threads: only its serving thread touches a queued connection (its
// callbacks never run concurrently); the outgoing queue is under the send lock.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <string>
#include <vector>

#include "engine/remote/tcp_base.h"

namespace engine {

// The most bytes that wait for a client by default.
inline constexpr size_t kDefaultOutgoingLimit = 64 * 1024;

class CClientConnection : public CTCPBase {
 public:
  // Takes over `socket` (non-blocking) of the peer at `peer`.
  CClientConnection(SOCKET socket, const sockaddr_in& peer);

  // Queues `data` and puts out what the socket takes now: TCP_DATA_PRESENT,
  // TCP_NOTHING_SENT for no data, TCP_ERROR when more than the outgoing limit
  // would wait or the connection failed (the data is not queued then).
  TcpStatus Send(const BYTE* data, int length) override;

  virtual bool OnReceive(const BYTE* data, int count);
  // True to keep the connection.
  virtual bool OnClientConnect(const std::string& address, int port);
  // Before the connection is shut down and deleted.
  virtual bool OnClientClose();
  // TCP_SHUTDOWN when the server is to close the connection.
  virtual TcpStatus CheckTimeout();
  // Periodic work, once per serving cycle.
  virtual void OnIdle();

  // ---- for the serving thread
  void SetOutgoingLimit(size_t bytes) { outgoingLimit_ = bytes; }
  bool HasOutgoing();
  // Puts out what the socket takes now; false once the connection failed.
  bool Flush();
  bool Failed();
  const sockaddr_in& PeerAddress() const { return peer_; }

 private:
  bool FlushLocked();
  // The bytes the socket holds that the client has not acknowledged.
  size_t UnsentInSocket();

  sockaddr_in peer_;
  size_t outgoingLimit_ = kDefaultOutgoingLimit;
  std::vector<BYTE> outgoing_;  // under the send lock
  bool failed_ = false;         // under the send lock
};

}  // namespace engine
