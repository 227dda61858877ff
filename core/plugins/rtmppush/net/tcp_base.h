// The socket of one IPv4 TCP connection: creation, connect with a time-out,
// socket options, single locked sends and receives, and shutdown. Every
// operation reports a TcpStatus and logs what it did; nothing throws.
//
// Threads: any thread may call in. Locks: the socket lock serialises
// creation, connect, option changes and shutdown; the send lock one send, the
// receive lock one receive (so one thread may send while another receives);
// the connected flag has a lock of its own. All are owned locks, so a thread
// may take one it already holds. Order where several are held: socket lock,
// send lock, receive lock, connected-flag lock (shutdown closes the socket
// only while holding the send and receive locks).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "common/owned_lock.h"
#include "common/tcp_io.h"
#include "winbase/socket.h"
#include "winbase/types.h"

// The longest a connect without a time-out of its own waits: the limit a
// Windows client gets from its system (the kernel here would retry for
// about two minutes).
inline constexpr int kSystemConnectTimeoutS = 20;

class CTCPBase {
 public:
  CTCPBase() = default;
  // Shuts a socket that is left down.
  virtual ~CTCPBase();
  CTCPBase(const CTCPBase&) = delete;
  CTCPBase& operator=(const CTCPBase&) = delete;

  // Sends the whole buffer under the send lock (TcpSend).
  virtual TcpStatus Send(const BYTE* data, int length);
  // The same, with the bytes that went out in `sent` whatever the status.
  TcpStatus SendCounted(const BYTE* data, int length, int* sent);
  // One send under the send lock that never waits for room in the socket's
  // buffer: the bytes it took (0 when it was full), or -1 on any other error.
  int SendAvailable(const BYTE* data, int length);

  // A new IPv4 TCP socket (one left from before is shut down first):
  // TCP_SUCCESS or TCP_NO_SOCKET.
  TcpStatus CreateSocket();
  // Resolves `server` (host name or dotted IPv4 address) and connects the
  // socket, waiting at most `connectTimeoutS` seconds (below 1: the system's
  // usual limit, kSystemConnectTimeoutS).
  // TCP_SUCCESS, TCP_CONNECT_FAILED, TCP_TIMEOUT, or TCP_SECURE_UNAVAILABLE
  // when `secure` (the connection is made, but not marked connected).
  TcpStatus ConnectWithTimeout(const std::string& server, int port, int connectTimeoutS, bool secure);
  // Connects a new socket to `server` and puts it in place of the current
  // one, which is shut down and closed. The connection counts as connected
  // throughout, so nobody watching IsConnected sees a gap (an RTMPT tunnel
  // whose proxy ends its HTTP connection after every response). The stored
  // time-outs and the current socket's TCP_NODELAY and SO_SNDBUF carry over;
  // a failure leaves the current socket as it is.
  TcpStatus ReplaceConnection(const std::string& server, int port, int connectTimeoutS);
  // One receive under the receive lock; `received` gets the byte count.
  // TCP_DATA_PRESENT, TCP_TIMEOUT, TCP_SHUTDOWN (closed or failed) or
  // TCP_ERROR (no socket).
  TcpStatus Recv(BYTE* buffer, int size, int* received);

  // SO_SNDBUF as the system reports it, or -1.
  int GetSendBufferSize();
  // 0 or -1.
  int SetSendBufferSize(int bytes);
  // A non-zero value is stored first; then 1 without a socket, -2 while the
  // stored value is 0, else 0 or -1 for the setsockopt outcome.
  int SetReceiveTimeout(int milliseconds);
  int SetSendTimeout(int milliseconds);
  // TCP_NODELAY := !enable: TCP_SUCCESS or TCP_NODELAY_FAILED.
  TcpStatus SetNagle(bool enable);

  bool IsConnected();
  void SetConnected(bool connected);
  // Shuts the socket down in both directions and closes it; not connected afterwards. 0.
  int TCPShutDown();

  // Lets a derived client serialise its own socket work with connect and shutdown.
  COwnedLock& GetSocketLock() { return m_socketLock; }
  // The local port of the last connect, -1 before one.
  int GetOwnPort() const { return m_ownPort.load(); }
  // The socket, INVALID_SOCKET when there is none.
  SOCKET GetSocket() const { return m_socket.load(); }

 private:
  int ApplyTimeout(int option, int storedMs, const wchar_t* doneText, const wchar_t* failedText);
  TcpStatus ResolveAndConnect(SOCKET socket, const std::string& server, int port, int connectTimeoutS);
  void CopySocketOptions(SOCKET from, SOCKET to);
  TcpStatus ConnectToAddress(SOCKET socket, const sockaddr* target, socklen_t targetSize, int connectTimeoutS);
  TcpStatus AwaitConnect(SOCKET socket, int connectTimeoutS);
  void ReadOwnPort(SOCKET socket);

  std::atomic<SOCKET> m_socket{INVALID_SOCKET};
  std::atomic<int> m_ownPort{-1};
  int m_receiveTimeoutMs = 0;
  int m_sendTimeoutMs = 0;
  COwnedLock m_socketLock;
  COwnedLock m_sendLock;
  COwnedLock m_receiveLock;
  bool m_connected = false;
  COwnedLock m_connectedLock;
};
