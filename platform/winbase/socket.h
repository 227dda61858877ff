// Windows Sockets names over POSIX sockets.
//
// A SOCKET is a file descriptor. Errors are read the Windows way: a failing
// call answers SOCKET_ERROR and WSAGetLastError maps the thread's errno to a
// WSAE* number, so code written for Windows Sockets tests the same cases. Read
// it right after the failing call, before anything else can change errno.
//
// Two Windows behaviours need help from the wrappers below: a send never
// raises SIGPIPE, and a send or receive that runs into the socket's time-out
// (SO_SNDTIMEO/SO_RCVTIMEO) reports WSAETIMEDOUT, not "would block".
#pragma once

#include <sys/socket.h>

#include "winbase/types.h"

using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;

// shutdown() directions.
inline constexpr int SD_RECEIVE = SHUT_RD;
inline constexpr int SD_SEND = SHUT_WR;
inline constexpr int SD_BOTH = SHUT_RDWR;

// Windows Sockets error numbers.
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEDESTADDRREQ = 10039;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAEHOSTDOWN = 10064;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSASYSCALLFAILURE = 10107;

struct WSADATA {
  WORD wVersion;      // the version the caller will use
  WORD wHighVersion;  // the highest version available (2.2)
};

// Nothing needs starting on POSIX; fills `data` and answers 0, so the Windows
// start-up and clean-up calls keep their place in the code.
int WSAStartup(WORD requestedVersion, WSADATA* data);
int WSACleanup();

// The calling thread's errno as a WSAE* number (0 when errno is 0).
int WSAGetLastError();
int closesocket(SOCKET socket);

namespace winbase {

// The WSAE* number for an errno value. A connect in progress (EINPROGRESS)
// reads as WSAEWOULDBLOCK, as a non-blocking connect does on Windows; an
// errno without a Windows counterpart gives WSASYSCALLFAILURE.
int WsaErrorFromErrno(int error);

// One send() without SIGPIPE, made again when a signal interrupted it. A
// blocking socket whose send time-out expired answers SOCKET_ERROR with errno
// ETIMEDOUT (WSAETIMEDOUT).
int SocketSend(SOCKET socket, const void* data, int length);
// One send() that never waits, also on a blocking socket: the bytes the
// socket's buffer takes now, or SOCKET_ERROR with errno EWOULDBLOCK
// (WSAEWOULDBLOCK) when it takes none.
int SocketSendAvailable(SOCKET socket, const void* data, int length);
// One recv(), made again when a signal interrupted it. A blocking socket
// whose receive time-out expired answers SOCKET_ERROR with errno ETIMEDOUT
// (WSAETIMEDOUT).
int SocketReceive(SOCKET socket, void* buffer, int size);

// Switches the socket between non-blocking and blocking mode (FIONBIO): 0 or SOCKET_ERROR.
int SetSocketNonBlocking(SOCKET socket, bool nonBlocking);
// Sets SO_SNDTIMEO or SO_RCVTIMEO in milliseconds (0: no time-out): 0 or SOCKET_ERROR.
int SetSocketTimeout(SOCKET socket, int option, DWORD milliseconds);

// Waits for a non-blocking connect to finish, as select() on writability does:
// 1 when it finished (connected or failed: see ConnectError), 0 when
// `milliseconds` passed first (a negative value waits without a time-out),
// SOCKET_ERROR when the wait itself failed.
int WaitForConnect(SOCKET socket, int milliseconds);
// The outcome of a finished connect: 0 when connected, else SOCKET_ERROR with
// errno set to the reason (refused, unreachable, ...).
int ConnectError(SOCKET socket);

}  // namespace winbase
