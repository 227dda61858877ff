/*
 * Moves bytes through a socket and turns each outcome into a TcpStatus. TcpSend loops over partial
 * sends and calls itself on both halves of a message the socket finds too large, while TcpRecv
 * makes a single call. Both set their output count to 0 before the first socket call, so it is
 * valid on each return path.
 */
#include "common/tcp_io.h"

#include "common/debuglog.h"

TcpStatus TcpSend(SOCKET socket, const BYTE* data, int length, int* sent, SocketSendFunction send) {
  TcpStatus result = TCP_NOTHING_SENT;
  int position = 0;
  *sent = 0;
  while (position < length) {
    const int remaining = length - position;
    orvaDbgLog(TRACE, 5, L"Send tail_pos:%d size:%d data_size:%d", position, remaining, length);
    const int count = send(socket, data + position, remaining);
    // Read before the next log call, which could replace the thread's last error.
    const int error = count < 0 ? WSAGetLastError() : 0;
    orvaDbgLog(TRACE, 5, L"Result send: %d", count);
    if (count >= 0) {
      // A partial send moves on: 300 of 1000 bytes out leaves 700 to send from position 300.
      position += count;
      *sent = position;
      result = TCP_DATA_PRESENT;
      continue;
    }
    switch (error) {
      case WSAEWOULDBLOCK:
        orvaDbgLog(TRACE, 3, L"TcpSend error: %d (Operation would block)", error);
        return TCP_ERROR;
      case WSAEMSGSIZE: {
        // An odd remainder gives its extra byte to the second half: 5 bytes go as 2 and 3.
        const int firstHalf = remaining / 2;
        int firstSent = 0;
        int restSent = 0;
        TcpSend(socket, data + position, firstHalf, &firstSent, send);
        const TcpStatus status = TcpSend(socket, data + position + firstHalf, remaining - firstHalf, &restSent, send);
        *sent = position + firstSent + restSent;
        return status;
      }
      case WSAECONNRESET:
        orvaDbgLog(TRACE, 3, L"TcpSend error: %d (connection reset by remote host)", error);
        return TCP_SHUTDOWN;
      case WSAENOBUFS:
        orvaDbgLog(TRACE, 3, L"TcpSend error: %d (no buffers)", error);
        // TCP_NOTHING_SENT before the first successful send, TCP_DATA_PRESENT after one, so the
        // caller has to compare `sent` with the length.
        return result;
      case WSAESHUTDOWN:
        orvaDbgLog(TRACE, 3, L"TcpSend error: %d (connection shutdown)", error);
        return TCP_SHUTDOWN;
      case WSAETIMEDOUT:
        orvaDbgLog(TRACE, 3, L"TcpSend error: %d (send timed out)", error);
        return TCP_TIMEOUT;
      default:
        orvaDbgLog(TRACE, 3, L"TcpSend error: %d (unknown)", error);
        return TCP_ERROR;
    }
  }
  return result;
}

TcpStatus TcpRecv(SOCKET socket, BYTE* buffer, int size, int* received) {
  *received = 0;
  orvaDbgLog(TRACE, 5, L"::Recv buffersize:%d", size);
  const int result = winbase::SocketReceive(socket, buffer, size);
  const int error = result < 0 ? WSAGetLastError() : 0;
  orvaDbgLog(TRACE, 5, L"::recv size:%d", result);
  if (result > 0) {
    *received = result;
    return TCP_DATA_PRESENT;
  }
  if (error == WSAETIMEDOUT) {
    orvaDbgLog(TRACE, 4, L"Warning: TCP Recv : %d %d (TIMEOUT)", result, error);
    return TCP_TIMEOUT;
  }
  // A result of 0, the peer's orderly close, also ends here, with error 0.
  orvaDbgLog(TRACE, 2, L"Error: TCP Recv : %d %d", result, error);
  return TCP_SHUTDOWN;
}
