// The status of a TCP socket operation, and the two socket calls every TCP
// wrapper of the system shares: sending a whole buffer and receiving once,
// each mapping the socket's errors onto a TcpStatus and logging what it did.
// Nothing here throws or keeps state.
#pragma once

#include <cstdint>

#include "winbase/socket.h"
#include "winbase/types.h"

// The result of a socket operation.
enum TcpStatus : std::int32_t {
  TCP_SUCCESS = 0,             // connected, bound, attached, option set
  TCP_NOTHING_SENT = 1,        // empty data, or no system buffers before any byte went out
  TCP_DATA_PRESENT = 2,        // all data sent, or data received
  TCP_SHUTDOWN = 3,            // closed, reset or shut down, or a receive error
  TCP_CONNECT_FAILED = 4,      // name resolution or connect failed
  TCP_TIMEOUT = 5,             // a send, receive or connect ran into its time-out
  TCP_NODELAY_FAILED = 6,      // TCP_NODELAY could not be set
  TCP_NO_SOCKET = 7,           // the socket could not be created
  TCP_ERROR = 8,               // would block, any other send error, a failed bind, or no socket
  TCP_SECURE_UNAVAILABLE = 9,  // a secure connection was asked for; there is none
};

// One send() call: winbase::SocketSend, or a test's stand-in.
using SocketSendFunction = int (*)(SOCKET socket, const void* data, int length);

// Sends the whole buffer with as many send() calls as it takes: TCP_DATA_PRESENT
// once everything went out, TCP_NOTHING_SENT for an empty buffer, otherwise the
// status of the error that stopped it. `sent` gets the bytes that went out,
// also when an error (a time-out) stopped the send part way. A message too
// large for the socket goes as its two halves.
TcpStatus TcpSend(SOCKET socket, const BYTE* data, int length, int* sent,
                  SocketSendFunction send = winbase::SocketSend);

// One recv() into `buffer`: TCP_DATA_PRESENT with the count in `received`,
// TCP_TIMEOUT when the socket's receive time-out expired, TCP_SHUTDOWN when
// the peer closed the connection or the receive failed (`received` 0).
TcpStatus TcpRecv(SOCKET socket, BYTE* buffer, int size, int* received);
