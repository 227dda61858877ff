/*
 * Queues outgoing bytes for one client and moves them into its non-blocking socket as far as the
 * socket takes them. Send appends to the queue and flushes at once, and Flush later continues with
 * whatever was left. The queue and the failure flag are shared under the send lock, and once the
 * flag is set nothing more is sent. The callbacks here are defaults that keep the connection and
 * ignore received data.
 */
#include "engine/remote/client_connection.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include "common/debuglog.h"

namespace engine {

CClientConnection::CClientConnection(SOCKET socket, const sockaddr_in& peer) : peer_(peer) { Attach(socket); }

TcpStatus CClientConnection::Send(const BYTE* data, int length) {
  if (length < 1) return TCP_NOTHING_SENT;
  COwnedLockGuard guard(SendLock());
  if (IsSecure()) return TCP_SECURE_UNAVAILABLE;
  if (failed_) return TCP_ERROR;
  // Bytes the kernel still holds count too, otherwise a stalled client would hide part of its
  // backlog there. With the default limit of 65536, 40000 queued and 20000 in the socket leave
  // room for 5536 more.
  const size_t waiting = outgoing_.size() + UnsentInSocket();
  if (waiting + static_cast<size_t>(length) > outgoingLimit_) {
    orvaDbgLog(TRACE, 1, L"CClientConnection: %d bytes wait for the client already, closing it",
               static_cast<int>(waiting));
    failed_ = true;
    return TCP_ERROR;
  }
  outgoing_.insert(outgoing_.end(), data, data + length);
  return FlushLocked() ? TCP_DATA_PRESENT : TCP_ERROR;
}

size_t CClientConnection::UnsentInSocket() {
  int unsent = 0;
  return ioctl(GetSocket(), SIOCOUTQ, &unsent) == 0 && unsent > 0 ? static_cast<size_t>(unsent) : 0;
}

bool CClientConnection::HasOutgoing() {
  COwnedLockGuard guard(SendLock());
  return !outgoing_.empty();
}

bool CClientConnection::Flush() {
  COwnedLockGuard guard(SendLock());
  return FlushLocked();
}

bool CClientConnection::Failed() {
  COwnedLockGuard guard(SendLock());
  return failed_;
}

bool CClientConnection::FlushLocked() {
  // The caller must hold the send lock.
  if (failed_) return false;
  while (!outgoing_.empty()) {
    const int count = winbase::SocketSendAvailable(GetSocket(), outgoing_.data(), static_cast<int>(outgoing_.size()));
    if (count < 0) {
      const int error = WSAGetLastError();
      if (error == WSAEWOULDBLOCK) return true;  // the rest goes when the socket has room
      orvaDbgLog(TRACE, 3, L"TcpSend error: %d", error);
      failed_ = true;
      return false;
    }
    outgoing_.erase(outgoing_.begin(), outgoing_.begin() + count);
  }
  return true;
}

bool CClientConnection::OnReceive(const BYTE*, int) { return true; }
bool CClientConnection::OnClientConnect(const std::string&, int) { return true; }
bool CClientConnection::OnClientClose() { return true; }
TcpStatus CClientConnection::CheckTimeout() { return TCP_SUCCESS; }
void CClientConnection::OnIdle() {}

}  // namespace engine
