/*
 * Puts Windows Sockets calls on top of POSIX ones, with errno as the only error state. A wrapper
 * that fails leaves its reason in errno, adjusted where Windows would report something else, and
 * WSAGetLastError translates it when asked. For a connect with a time limit, the socket is made
 * non-blocking, connect is called, WaitForConnect waits for the outcome and ConnectError then
 * tells success from failure.
 */
#include "winbase/socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

constexpr WORD kHighestVersion = 0x0202;  // 2.2

bool IsBlocking(SOCKET socket) {
  int flags = fcntl(socket, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) == 0;
}

// On a blocking socket "would block" can only mean that the socket's
// time-out expired; Windows reports that as a time-out.
int TimeOutAsTimedOut(SOCKET socket, int result) {
  // A non-blocking socket keeps EAGAIN, which reads as WSAEWOULDBLOCK. errno is tested first
  // because the fcntl in IsBlocking may overwrite it when it fails.
  if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && IsBlocking(socket)) errno = ETIMEDOUT;
  return result;
}

}  // namespace

int WSAStartup(WORD requestedVersion, WSADATA* data) {
  if (data) {
    data->wVersion = requestedVersion < kHighestVersion ? requestedVersion : kHighestVersion;
    data->wHighVersion = kHighestVersion;
  }
  return 0;
}

int WSACleanup() { return 0; }

int WSAGetLastError() { return winbase::WsaErrorFromErrno(errno); }

int closesocket(SOCKET socket) { return close(socket) == 0 ? 0 : SOCKET_ERROR; }

namespace winbase {

int WsaErrorFromErrno(int error) {
  switch (error) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where both constants have the same value, as on Linux, a second case label for it would not
    // compile.
    case EWOULDBLOCK:
#endif
    case EINPROGRESS: return WSAEWOULDBLOCK;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case EPIPE:
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSASYSCALLFAILURE;
  }
}

// Windows sockets know no interruption by signals: an interrupted call is made again.
int SocketSend(SOCKET socket, const void* data, int length) {
  ssize_t sent;
  do {
    // With MSG_NOSIGNAL a closed connection shows up as EPIPE, which maps to WSAESHUTDOWN. The
    // count sent may be smaller than length; sending the rest is left to the caller.
    sent = send(socket, data, static_cast<size_t>(length), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return TimeOutAsTimedOut(socket, static_cast<int>(sent));
}

int SocketSendAvailable(SOCKET socket, const void* data, int length) {
  ssize_t sent;
  do {
    sent = send(socket, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
  // TimeOutAsTimedOut must not be used here: with MSG_DONTWAIT, EAGAIN means a full buffer even on
  // a blocking socket, not an expired time-out.
  if (sent < 0 && errno == EAGAIN) errno = EWOULDBLOCK;
  return static_cast<int>(sent);
}

int SocketReceive(SOCKET socket, void* buffer, int size) {
  ssize_t received;
  do {
    received = recv(socket, buffer, static_cast<size_t>(size), 0);
  } while (received < 0 && errno == EINTR);
  // A result of 0 passes through unchanged; on a stream socket it means that the peer has finished
  // sending.
  return TimeOutAsTimedOut(socket, static_cast<int>(received));
}

int SetSocketNonBlocking(SOCKET socket, bool nonBlocking) {
  int flags = fcntl(socket, F_GETFL);
  if (flags < 0) return SOCKET_ERROR;
  // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
  // O_NONBLOCK is altered.
  flags = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(socket, F_SETFL, flags) == 0 ? 0 : SOCKET_ERROR;
}

int SetSocketTimeout(SOCKET socket, int option, DWORD milliseconds) {
  timeval time{};
  time.tv_sec = static_cast<time_t>(milliseconds / 1000);
  // The remainder goes into microseconds: 1500 ms becomes 1 s and 500000 µs.
  time.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
  return setsockopt(socket, SOL_SOCKET, option, &time, sizeof(time)) == 0 ? 0 : SOCKET_ERROR;
}

int WaitForConnect(SOCKET socket, int milliseconds) {
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, so repeated signals cannot stretch the total wait.
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
  pollfd entry{socket, POLLOUT, 0};
  for (;;) {
    int wait = -1;
    if (milliseconds >= 0) {
      // Rounding up keeps poll from giving up early: 0.4 ms left waits 1 ms, not 0. Once nothing
      // is left, poll still checks the socket once without waiting.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    int ready = poll(&entry, 1, wait);
    // A signal only interrupts the wait; it goes on with the time that is left.
    if (ready < 0 && errno == EINTR) continue;
    // With a single entry, ready is 0 or 1. poll also reports POLLERR and POLLHUP unasked, so a
    // failed connect gives 1 as well.
    return ready < 0 ? SOCKET_ERROR : ready;
  }
}

int ConnectError(SOCKET socket) {
  int error = 0;
  socklen_t size = sizeof(error);
  // Reading SO_ERROR also clears it, so the outcome should be fetched once and kept.
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return SOCKET_ERROR;
  if (error == 0) return 0;
  // SO_ERROR delivers the reason as a value, so it is copied to errno for WSAGetLastError to find.
  errno = error;
  return SOCKET_ERROR;
}

}  // namespace winbase
