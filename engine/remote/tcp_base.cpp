/*
 * Owns one TCP socket, either a listener it opens or an accepted socket handed to it, and gives
 * locked access to it. Opening and closing share m_openLock, while sending and receiving have a
 * lock each and so can run side by side. TCPShutDown is the common way out: the destructor, a
 * reopening and a failed bind go through it, and it leaves the socket at INVALID_SOCKET so that a
 * second call does nothing.
 */
#include "engine/remote/tcp_base.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include "common/debuglog.h"

namespace engine {

CTCPBase::~CTCPBase() {
  if (GetSocket() != INVALID_SOCKET) TCPShutDown();
}

TcpStatus CTCPBase::Attach(SOCKET socket) {
  // Attaching replaces a socket already held, which is closed first instead of leaking.
  if (GetSocket() != INVALID_SOCKET) TCPShutDown();
  m_socket.store(socket);
  SetConnected(socket != INVALID_SOCKET);
  return TCP_SUCCESS;
}

bool CTCPBase::IsConnected() {
  COwnedLockGuard guard(m_stateLock);
  return m_connected;
}

void CTCPBase::SetConnected(bool connected) {
  COwnedLockGuard guard(m_stateLock);
  m_connected = connected;
}

TcpStatus CTCPBase::TCPOpenServer(const std::string& address, int port) {
  COwnedLockGuard guard(m_openLock);
  orvaDbgLogA(TRACE, 1, "TCPOpenServer(%s:%d)", address.c_str(), port);
  // TCPShutDown takes m_openLock again on this thread, so that lock has to be re-entrant.
  if (GetSocket() != INVALID_SOCKET) TCPShutDown();
  const SOCKET created = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (created == INVALID_SOCKET) {
    orvaDbgLog(TRACE, 1, L"create socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) FAILED");
    return TCP_NO_SOCKET;
  }
  m_socket.store(created);
  SetConnected(true);
  const int reuse = 1;
  // Lets a restarted server bind its port again while old connections on it are still in
  // TIME_WAIT.
  setsockopt(created, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));

  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_port = htons(static_cast<uint16_t>(port));
  // An empty address keeps this value and listens on every interface; a given one overwrites it
  // below.
  bound.sin_addr.s_addr = htonl(INADDR_ANY);
  // An address that is not dotted IPv4 text fails like a bind: it must never
  // widen the server to every interface.
  const bool parsed = address.empty() || inet_pton(AF_INET, address.c_str(), &bound.sin_addr) == 1;
  char dotted[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &bound.sin_addr, dotted, sizeof(dotted));
  orvaDbgLogA(TRACE, 1, "binding socket to interface %s, port=%d", parsed ? dotted : address.c_str(), port);
  const bool listening = parsed && bind(created, reinterpret_cast<const sockaddr*>(&bound), sizeof(bound)) == 0 &&
                         listen(created, SOMAXCONN) == 0;
  if (!listening) {
    // The error is read before TCPShutDown, whose own socket calls could change it. Text that did
    // not parse set no socket error, so one is supplied.
    const int error = parsed ? WSAGetLastError() : WSAEINVAL;
    orvaDbgLogA(TRACE, 1, "binding socket FAILED to interface %s, port=%d, error=%d", address.c_str(), port, error);
    TCPShutDown();
    return TCP_ERROR;
  }
  return TCP_SUCCESS;
}

int CTCPBase::LocalPort() {
  // Asks the socket itself, so after opening with port 0 this gives the port the system picked; -1
  // means there is no usable socket.
  sockaddr_in local{};
  socklen_t size = sizeof(local);
  if (getsockname(GetSocket(), reinterpret_cast<sockaddr*>(&local), &size) != 0) return -1;
  return ntohs(local.sin_port);
}

SOCKET CTCPBase::Accept(sockaddr_in* peer) {
  socklen_t size = sizeof(*peer);
  // On Linux an accepted socket does not inherit the listener's non-blocking mode, so the flags
  // are given here.
  return accept4(GetSocket(), reinterpret_cast<sockaddr*>(peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

TcpStatus CTCPBase::Recv(BYTE* buffer, int size, int* received) {
  COwnedLockGuard guard(m_receiveLock);
  *received = 0;
  // Read under the receive lock, which TCPShutDown also takes before closing, so the descriptor
  // cannot be closed and reused during the call.
  const SOCKET socket = GetSocket();
  if (socket == INVALID_SOCKET) {
    orvaDbgLog(CUSTOM1, 0, L"CTCPBase::Recv m_socket==0");
    return TCP_ERROR;
  }
  if (IsSecure()) {
    orvaDbgLog(CUSTOM1, 6, L"CTCPBase::Recv SSL %d", size);
    return TCP_SECURE_UNAVAILABLE;
  }
  const TcpStatus status = TcpRecv(socket, buffer, size, received);
  orvaDbgLog(CUSTOM1, 6, L"CTCPBase::Recv %d", *received);
  return status;
}

TcpStatus CTCPBase::Send(const BYTE* data, int length) {
  COwnedLockGuard guard(m_sendLock);
  if (IsSecure()) {
    orvaDbgLog(TRACE, 6, L"CTCPBase::Send SSL %d", length);
    return TCP_SECURE_UNAVAILABLE;
  }
  orvaDbgLog(TRACE, 6, L"CTCPBase::Send %d", length);
  const SOCKET socket = GetSocket();
  if (socket == INVALID_SOCKET) return TCP_ERROR;
  int sent = 0;
  return TcpSend(socket, data, length, &sent);
}

int CTCPBase::TCPShutDown() {
  COwnedLockGuard guard(m_openLock);
  orvaDbgLog(TRACE, 7, L"TCPShutDown:+");
  m_secure.store(false);
  const SOCKET socket = GetSocket();
  if (socket != INVALID_SOCKET) {
    orvaDbgLog(TRACE, 1, L"TCPShutDown: Shutting down TCP socket");
    // Comes before the two locks are taken: a thread blocked in a receive or send holds one of
    // them, and the shutdown wakes it so that it lets go. Taking the locks first could wait
    // forever.
    shutdown(socket, SD_BOTH);
    orvaDbgLog(TRACE, 1, L"TCPShutDown: Closing TCP socket");
    COwnedLockGuard sending(m_sendLock);
    COwnedLockGuard receiving(m_receiveLock);
    closesocket(socket);
    m_socket.store(INVALID_SOCKET);
    SetConnected(false);
  }
  orvaDbgLog(TRACE, 7, L"TCPShutDown:-");
  return 0;
}

}  // namespace engine
