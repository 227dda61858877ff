// One TCP socket of the remote-control server: the listening socket (open,
// accept) or an accepted client (attach, receive once, send whole, shut
// down). Every operation reports a TcpStatus and logs what it did; nothing
// throws.
//
// Threads: the server's accept and serving threads and the thread that
// starts or stops the server. Locks: the open/shutdown lock, the send lock,
// the receive lock and the state lock (the connected flag), all owned locks,
// so a thread may take one it already holds; shutdown takes the send and
// receive locks after the open/shutdown lock before the descriptor goes, so
// no send or receive reaches a reused descriptor.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <string>

#include "common/owned_lock.h"
#include "common/tcp_io.h"

namespace engine {

class CTCPBase {
 public:
  CTCPBase() = default;
  // Shuts a socket that is left down.
  virtual ~CTCPBase();
  CTCPBase(const CTCPBase&) = delete;
  CTCPBase& operator=(const CTCPBase&) = delete;

  // Sends the whole buffer under the send lock: a TcpStatus (TCP_ERROR without a socket).
  virtual TcpStatus Send(const BYTE* data, int length);

  // Takes over `socket` (one held before is shut down first): TCP_SUCCESS.
  TcpStatus Attach(SOCKET socket);
  SOCKET GetSocket() const { return m_socket.load(); }
  bool IsConnected();
  void SetConnected(bool connected);
  // Marks the connection secure: its sends and receives answer
  // TCP_SECURE_UNAVAILABLE (there is no secure transport). Shutdown clears it.
  void SetSecure(bool secure) { m_secure.store(secure); }

  // A listening IPv4 socket bound to `address` (dotted text; empty: every
  // interface) and `port` (0: one the system chooses): TCP_SUCCESS,
  // TCP_NO_SOCKET or TCP_ERROR (bad address, bind or listen failed; no socket
  // is left then).
  TcpStatus TCPOpenServer(const std::string& address, int port);
  // The local port the socket is bound to, -1 without one.
  int LocalPort();
  // Accepts one waiting connection as a non-blocking, close-on-exec socket:
  // the socket with the peer's address in `peer`, or INVALID_SOCKET.
  SOCKET Accept(sockaddr_in* peer);

  // One receive under the receive lock: TCP_DATA_PRESENT, TCP_TIMEOUT,
  // TCP_SHUTDOWN, TCP_ERROR (no socket) or TCP_SECURE_UNAVAILABLE.
  TcpStatus Recv(BYTE* buffer, int size, int* received);
  // Shuts the socket down in both directions and closes it. 0; harmless again.
  int TCPShutDown();

 protected:
  COwnedLock& SendLock() { return m_sendLock; }
  bool IsSecure() const { return m_secure.load(); }

 private:
  std::atomic<SOCKET> m_socket{INVALID_SOCKET};
  COwnedLock m_openLock;
  COwnedLock m_sendLock;
  COwnedLock m_receiveLock;
  COwnedLock m_stateLock;
  bool m_connected = false;  // under m_stateLock
  std::atomic<bool> m_secure{false};
};

}  // namespace engine
