/*
 * Runs one TCP connection on a blocking socket: CreateSocket makes it, ConnectWithTimeout connects
 * it, and sends and receives then each run under their own lock. The first connect and
 * ReplaceConnection share one path that resolves the name, takes the first address and waits for a
 * non-blocking connect. The socket number is atomic, so option calls can read it without the
 * socket lock. The current socket is closed only after a shutdown has woken its users and both the
 * send and receive locks are held.
 */
#include "core/plugins/rtmppush/net/tcp_base.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "common/debuglog.h"

namespace {

// The dotted text of the first IPv4 address of a resolution.
std::string AddressText(const addrinfo* address) {
  // Starts empty, so a failed conversion yields an empty text. The cast below relies on the
  // resolver having been asked for IPv4 addresses only.
  char text[INET_ADDRSTRLEN] = "";
  const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address->ai_addr);
  inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof(text));
  return text;
}

}  // namespace

CTCPBase::~CTCPBase() {
  if (GetSocket() != INVALID_SOCKET) TCPShutDown();
}

TcpStatus CTCPBase::Send(const BYTE* data, int length) {
  int sent = 0;
  return SendCounted(data, length, &sent);
}

TcpStatus CTCPBase::SendCounted(const BYTE* data, int length, int* sent) {
  // Held until the whole buffer is dealt with, so buffers from two threads cannot interleave. The
  // socket is read under the lock, so ReplaceConnection cannot swap it in the middle of a buffer.
  COwnedLockGuard guard(m_sendLock);
  orvaDbgLog(TRACE, 6, L"CTCPBase::Send %d", length);
  return TcpSend(GetSocket(), data, length, sent);
}

int CTCPBase::SendAvailable(const BYTE* data, int length) {
  COwnedLockGuard guard(m_sendLock);
  const int count = winbase::SocketSendAvailable(GetSocket(), data, length);
  if (count >= 0) return count;
  // A full buffer is not a failure, hence 0. The caller keeps what was not taken: if 400 of 1000
  // bytes went out, the other 600 are still its to send.
  return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}

TcpStatus CTCPBase::CreateSocket() {
  COwnedLockGuard guard(m_socketLock);
  // A socket left from before would otherwise leak.
  if (GetSocket() != INVALID_SOCKET) TCPShutDown();
  const SOCKET created = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (created == INVALID_SOCKET) {
    orvaDbgLog(TRACE, 1, L"create socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) FAILED");
    return TCP_NO_SOCKET;
  }
  // Stored only once creation has succeeded; after a failure the member still says there is no
  // socket.
  m_socket.store(created);
  return TCP_SUCCESS;
}

TcpStatus CTCPBase::ConnectWithTimeout(const std::string& server, int port, int connectTimeoutS, bool secure) {
  // Held for the entire connect, so a TCPShutDown from another thread waits until the attempt
  // succeeds, fails or times out.
  COwnedLockGuard guard(m_socketLock);
  if (connectTimeoutS >= 1) orvaDbgLog(TRACE, 3, L"using timeout: %i seconds", connectTimeoutS);
  const SOCKET socket = GetSocket();
  const TcpStatus result = ResolveAndConnect(socket, server, port, connectTimeoutS);
  if (result == TCP_SUCCESS) ReadOwnPort(socket);

  // There is no secure transport: the connection is made but never counts as connected.
  if (result == TCP_SUCCESS && secure) return TCP_SECURE_UNAVAILABLE;
  // A failure clears the flag but leaves the socket open; TCPShutDown or the next CreateSocket
  // closes it.
  SetConnected(result == TCP_SUCCESS);
  return result;
}

TcpStatus CTCPBase::ResolveAndConnect(SOCKET socket, const std::string& server, int port, int connectTimeoutS) {
  const std::string portText = std::to_string(port);
  addrinfo hints{};
  // The sockets here are created as AF_INET, so an IPv6 result could not be used with them.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* resolved = nullptr;
  if (getaddrinfo(server.c_str(), portText.c_str(), &hints, &resolved) != 0 || !resolved) {
    orvaDbgLogA(TRACE, 1, "getaddrinfo FAILED (server=\"%s\", port=\"%s\")", server.c_str(), portText.c_str());
    orvaDbgLogA(TRACE, 1, "TCP connect FAILED to server IP=(%s)", server.c_str());
    return TCP_CONNECT_FAILED;
  }
  // Copied out now because the log lines after freeaddrinfo still need it.
  const std::string address = AddressText(resolved);
  orvaDbgLogA(TRACE, 3, "getaddrinfo (server=\"%s\", port=\"%s\") server IP=(%s)", server.c_str(), portText.c_str(),
              address.c_str());
  // Only the first address is tried, even if the name resolves to several.
  const TcpStatus result = ConnectToAddress(socket, resolved->ai_addr, resolved->ai_addrlen, connectTimeoutS);
  freeaddrinfo(resolved);
  orvaDbgLogA(TRACE, 3, "connect to server IP=(%s)", address.c_str());
  if (result != TCP_SUCCESS) orvaDbgLogA(TRACE, 1, "TCP connect FAILED to server IP=(%s)", address.c_str());
  return result;
}

// The new connection is completed before the old one is touched, and without the send or receive
// lock, so traffic on the old socket can go on meanwhile.
TcpStatus CTCPBase::ReplaceConnection(const std::string& server, int port, int connectTimeoutS) {
  COwnedLockGuard guard(m_socketLock);
  const SOCKET current = GetSocket();
  const SOCKET fresh = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (fresh == INVALID_SOCKET) {
    orvaDbgLog(TRACE, 1, L"create socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) FAILED");
    return TCP_NO_SOCKET;
  }
  CopySocketOptions(current, fresh);
  const TcpStatus result = ResolveAndConnect(fresh, server, port, connectTimeoutS);
  // Only the new socket is closed; m_socket has not changed yet.
  if (result != TCP_SUCCESS) {
    closesocket(fresh);
    return result;
  }
  // As in TCPShutDown: a blocked send or receive wakes before the number goes.
  if (current != INVALID_SOCKET) shutdown(current, SD_BOTH);
  {
    // Send lock before receive lock, the same order as in TCPShutDown; the reverse could deadlock
    // the two. A send or receive that waited here reads the new number once it gets its lock.
    COwnedLockGuard sending(m_sendLock);
    COwnedLockGuard receiving(m_receiveLock);
    if (current != INVALID_SOCKET) closesocket(current);
    m_socket.store(fresh);
  }
  ReadOwnPort(fresh);
  orvaDbgLog(TRACE, 3, L"CTCPBase::ReplaceConnection: new connection from port %d", GetOwnPort());
  return TCP_SUCCESS;
}

// The stored time-outs, and the current socket's TCP_NODELAY and SO_SNDBUF.
void CTCPBase::CopySocketOptions(SOCKET from, SOCKET to) {
  // The time-outs come from the members, not the old socket, so they carry over even when there is
  // none. Zero means never set, and a negative value is skipped.
  if (m_receiveTimeoutMs > 0) winbase::SetSocketTimeout(to, SO_RCVTIMEO, static_cast<DWORD>(m_receiveTimeoutMs));
  if (m_sendTimeoutMs > 0) winbase::SetSocketTimeout(to, SO_SNDTIMEO, static_cast<DWORD>(m_sendTimeoutMs));
  if (from == INVALID_SOCKET) return;
  for (const auto& [level, option] : {std::pair<int, int>{IPPROTO_TCP, TCP_NODELAY}, std::pair<int, int>{SOL_SOCKET, SO_SNDBUF}}) {
    int value = 0;
    socklen_t size = sizeof(value);
    // An option that cannot be read is left at the new socket's default, and the replacement goes
    // on.
    if (getsockopt(from, level, option, &value, &size) == 0) setsockopt(to, level, option, &value, sizeof(value));
  }
}

// The connect always runs non-blocking, so it waits for its own time-out
// instead of the socket's send time-out, which would otherwise end a
// blocking connect on this platform.
TcpStatus CTCPBase::ConnectToAddress(SOCKET socket, const sockaddr* target, socklen_t targetSize, int connectTimeoutS) {
  if (winbase::SetSocketNonBlocking(socket, true) != 0) return TCP_CONNECT_FAILED;
  TcpStatus result = TCP_CONNECT_FAILED;
  // A connect may complete at once; otherwise WSAEWOULDBLOCK says it is still under way, and any
  // other error is final.
  if (connect(socket, target, targetSize) == 0) {
    result = TCP_SUCCESS;
  } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
    result = AwaitConnect(socket, connectTimeoutS);
  }
  // Sends and receives expect a blocking socket with time-outs, so even a connection that was made
  // counts as failed if the mode cannot be restored.
  if (winbase::SetSocketNonBlocking(socket, false) != 0) result = TCP_CONNECT_FAILED;
  return result;
}

TcpStatus CTCPBase::AwaitConnect(SOCKET socket, int connectTimeoutS) {
  // The cap keeps the product below within an int: at most 2147483 s, which gives 2147483000 ms. A
  // time-out of 5 waits 5000 ms, and 0 waits 20000 ms.
  const int seconds = connectTimeoutS >= 1 ? std::min(connectTimeoutS, INT_MAX / 1000) : kSystemConnectTimeoutS;
  const int waitMs = seconds * 1000;
  const int ready = winbase::WaitForConnect(socket, waitMs);
  if (ready == 0) {
    orvaDbgLog(TRACE, 1, L"select timeout");
    return TCP_TIMEOUT;
  }
  if (ready < 0) {
    orvaDbgLog(TRACE, 1, L"select error: %i", WSAGetLastError());
    return TCP_CONNECT_FAILED;
  }
  orvaDbgLog(TRACE, 5, L"select success");
  // Being ready does not prove a connection, since a refused attempt ends the wait too; the
  // socket's pending error decides.
  return winbase::ConnectError(socket) == 0 ? TCP_SUCCESS : TCP_CONNECT_FAILED;
}

// On failure the port of the previous connect stays in place.
void CTCPBase::ReadOwnPort(SOCKET socket) {
  sockaddr_in local{};
  socklen_t size = sizeof(local);
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
    orvaDbgLog(TRACE, 1, L"getsockname failed");
    return;
  }
  // The port is in network byte order: without ntohs, 50000 (0xC350) would read as 20675 (0x50C3)
  // on a little-endian machine.
  m_ownPort.store(ntohs(local.sin_port));
  orvaDbgLog(TRACE, 5, L"getsockname: own port number %u", static_cast<unsigned>(m_ownPort.load()));
}

TcpStatus CTCPBase::Recv(BYTE* buffer, int size, int* received) {
  // Held while the receive blocks, so a second reader waits its turn and the socket cannot be
  // closed under this one. TCPShutDown ends the wait by shutting the socket down first.
  COwnedLockGuard guard(m_receiveLock);
  *received = 0;
  const SOCKET socket = GetSocket();
  if (socket == INVALID_SOCKET) {
    orvaDbgLog(CUSTOM1, 0, L"CTCPBase::Recv m_socket==0");
    return TCP_ERROR;
  }
  const TcpStatus status = TcpRecv(socket, buffer, size, received);
  orvaDbgLog(CUSTOM1, 6, L"CTCPBase::Recv %d", *received);
  return status;
}

int CTCPBase::GetSendBufferSize() {
  int bytes = 0;
  socklen_t size = sizeof(bytes);
  // Linux reports twice the size that was set, to cover its own bookkeeping: a request for 65536
  // reads back as 131072, if the system limit allows it.
  if (getsockopt(GetSocket(), SOL_SOCKET, SO_SNDBUF, &bytes, &size) != 0) {
    orvaDbgLog(TRACE, 1, L"getsockopt FAILED: %d", WSAGetLastError());
    return -1;
  }
  orvaDbgLog(TRACE, 6, L"getsockopt buffer=%d", bytes);
  return bytes;
}

int CTCPBase::SetSendBufferSize(int bytes) {
  if (setsockopt(GetSocket(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof(bytes)) != 0) {
    orvaDbgLog(TRACE, 1, L"setsockopt FAILED: buffer=%d", bytes);
    return -1;
  }
  orvaDbgLog(TRACE, 3, L"setsockopt buffer=%d", bytes);
  return 0;
}

int CTCPBase::SetReceiveTimeout(int milliseconds) {
  // Zero means "apply the stored value again". Set to 5000 before there is a socket, the time-out
  // is only stored and the call returns 1; a call with 0 after CreateSocket then applies the 5000.
  if (milliseconds != 0) m_receiveTimeoutMs = milliseconds;
  return ApplyTimeout(SO_RCVTIMEO, m_receiveTimeoutMs, L"setsockopt SO_RCVTIMEO timeoutms=%d",
                      L"setsockopt SO_RCVTIMEO FAILED: timeoutms=%d");
}

int CTCPBase::SetSendTimeout(int milliseconds) {
  if (milliseconds != 0) m_sendTimeoutMs = milliseconds;
  return ApplyTimeout(SO_SNDTIMEO, m_sendTimeoutMs, L"setsockopt SO_SNDTIMEO timeoutms=%d",
                      L"setsockopt SO_SNDTIMEO FAILED: timeoutms=%d");
}

int CTCPBase::ApplyTimeout(int option, int storedMs, const wchar_t* doneText, const wchar_t* failedText) {
  const SOCKET socket = GetSocket();
  if (socket == INVALID_SOCKET) return 1;
  if (storedMs == 0) return -2;
  // A negative value is refused before the cast, which would turn it into a huge unsigned
  // time-out. It stays stored, so later calls with 0 return -1 as well.
  if (storedMs < 0 || winbase::SetSocketTimeout(socket, option, static_cast<DWORD>(storedMs)) != 0) {
    orvaDbgLog(TRACE, 1, failedText, storedMs);
    return -1;
  }
  orvaDbgLog(TRACE, 3, doneText, storedMs);
  return 0;
}

TcpStatus CTCPBase::SetNagle(bool enable) {
  // The option is the inverse of the parameter: turning Nagle's algorithm off sets TCP_NODELAY to
  // 1, so small writes go out without waiting for earlier data to be acknowledged.
  const int noDelay = enable ? 0 : 1;
  if (setsockopt(GetSocket(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay)) != 0) {
    orvaDbgLog(TRACE, 1, L"setsockopt FAILED: IPPROTO_TCP, TCP_NODELAY=%d", noDelay);
    return TCP_NODELAY_FAILED;
  }
  orvaDbgLog(TRACE, 3, L"setsockopt IPPROTO_TCP, TCP_NODELAY=%d", noDelay);
  return TCP_SUCCESS;
}

bool CTCPBase::IsConnected() {
  // A lock of its own lets callers ask while a connect holds the socket lock. The flag is what was
  // last set, not a probe: a failed Send or Recv here does not clear it.
  COwnedLockGuard guard(m_connectedLock);
  return m_connected;
}

void CTCPBase::SetConnected(bool connected) {
  COwnedLockGuard guard(m_connectedLock);
  m_connected = connected;
}

// May be called repeatedly: without a socket it does nothing and returns 0. CreateSocket calls it
// with the socket lock already held, which works because an owned lock can be taken again by its
// holder.
int CTCPBase::TCPShutDown() {
  COwnedLockGuard guard(m_socketLock);
  orvaDbgLog(TRACE, 7, L"TCPShutDown:+");
  const SOCKET socket = GetSocket();
  if (socket != INVALID_SOCKET) {
    orvaDbgLog(TRACE, 1, L"TCPShutDown: Shutting down TCP socket");
    // Wakes a send or receive blocked on the socket; the number is given
    // back only after they let go, so no late call can reach a reused one.
    shutdown(socket, SD_BOTH);
    COwnedLockGuard sending(m_sendLock);
    COwnedLockGuard receiving(m_receiveLock);
    orvaDbgLog(TRACE, 1, L"TCPShutDown: Closing TCP socket");
    closesocket(socket);
    // Cleared before the send and receive locks are released, so the next call to get one finds no
    // socket, not a closed number.
    m_socket.store(INVALID_SOCKET);
    SetConnected(false);
  }
  orvaDbgLog(TRACE, 7, L"TCPShutDown:-");
  return 0;
}
