// Sending of CTCPClient: direct sends, the send buffer, and the send thread
// that drains it in whole packets. Threads and locks: see tcp_client.h.
//
// The buffer holds `send_buffer_fillness` bytes from its start. Callers append
// at the end under the buffer lock; one send pass (under the send-pass lock)
// sends from the start without the buffer lock, then moves the unsent rest to
// the front under the buffer lock, so the two never touch the same bytes.
#include <algorithm>
#include <cstring>

#include "common/debuglog.h"
#include "core/plugins/rtmppush/net/tcp_client.h"
#include "winbase/clock.h"
#include "winbase/waitable.h"

namespace {

// How long a caller waits for the send thread between checks.
constexpr DWORD kRoomWaitMs = 5;
// How long a tail shorter than a packet waits for more data.
constexpr DWORD kTailWaitMs = 100;

// `path` tells which way Send went: 1 direct, 2 through the buffer, 3 direct after the buffer went.
void LogSendResult(int path, TcpStatus status) {
  if (status == TCP_DATA_PRESENT) {
    orvaDbgLog(TRACE, 6, L"CTCPClient::Send (%d) OK, TCP_DATA_PRESENT", path);
  } else if (status != TCP_SUCCESS) {
    orvaDbgLog(TRACE, 1, L"CTCPClient::Send (%d) returned error %d", path, status);
  }
}

}  // namespace

void CTCPClient::RecordSend(TcpStatus status, int sentBytes) {
  m_lastSendStatus.store(status);
  // What went out before an error counts too: the statistics measure the link.
  m_bytesSent.fetch_add(static_cast<ULONGLONG>(sentBytes));
  // Every send time-out counts, so the receive thread can close the connection.
  if (status == TCP_TIMEOUT) m_sendTimedOut.store(1);
  // A closed or failed connection takes nothing more: no wait for the buffer may outlast it.
  if (status == TCP_SHUTDOWN || status == TCP_ERROR) m_sendFailed.store(1);
}

TcpStatus CTCPClient::SendDirect(const BYTE* data, int length) {
  int sent = 0;
  const TcpStatus status = SendCounted(data, length, &sent);
  RecordSend(status, sent);
  return status;
}

TcpStatus CTCPClient::Send(const BYTE* data, int length, bool block) {
  orvaDbgLog(TRACE, 6, L"CTCPClient::Send Enter size:%d block:%d", length, block ? 1 : 0);
  if (!bSendBuffered.load()) {
    const TcpStatus status = SendDirect(data, length);
    LogSendResult(1, status);
    return status;
  }
  const bool withBuffer = send_buffer_size.load() > 0;
  const TcpStatus buffered = SendBuffered(data, length);
  // Data the buffer did not take is a failure, whatever an earlier send gave.
  const bool taken = buffered != TCP_SHUTDOWN && buffered != TCP_TIMEOUT;
  if (taken && withBuffer) WaitForSend(block);
  const TcpStatus status = taken && withBuffer ? m_lastSendStatus.load() : buffered;
  LogSendResult(withBuffer ? 2 : 3, status);
  return status;
}

void CTCPClient::WaitForSend(bool block) {
  if (!bSendBuffered.load() || send_buffer_size.load() <= 0) return;
  ev_send_send_all_event.Set();
  ev_send_wake.Set();
  orvaDbgLog(TRACE, 7, L"CTCPClient::Send ev_send_send_all_event was set");
  WaitUntilSent(block);
}

// Without `block`: until the send thread has finished one pass, or nothing is
// left. With `block`: until the buffer is empty. Either way at most the send
// time-out, and not once the send thread cannot send any more: the bytes stay
// in the buffer, and a wait never depends on a thread that has ended.
void CTCPClient::WaitUntilSent(bool block) {
  const DWORD start = GetTickCount();
  for (;;) {
    orvaDbgLog(TRACE, 7, L"CTCPClient::Send wait for ev_send_thread_exit");
    if (ev_send_data_sent.Wait(kRoomWaitMs) && !block) {
      orvaDbgLog(TRACE, 7, L"CTCPClient::Send ev_send_data_sent was signaled");
      return;
    }
    orvaDbgLog(TRACE, 7, L"CTCPClient::Send ev_send_data_sent timeout or block");
    if (send_buffer_fillness.load() <= 0 || SendingEnded() || IsSendTimedOut()) return;
    if (GetTickCount() - start >= static_cast<DWORD>(m_sendTimeoutMs.load())) {
      orvaDbgLog(TRACE, 1, L"CTCPClient::Send: %d bytes still buffered after the send time-out - not waiting longer",
                 send_buffer_fillness.load());
      return;
    }
  }
}

bool CTCPClient::SendingEnded() {
  return send_buffer_size.load() <= 0 || ev_send_thread_exit.Wait(0) || m_sendFailed.load() != 0 || !IsConnected();
}

// Until `length` more bytes fit. TCP_SUCCESS; TCP_SHUTDOWN once the send thread
// cannot send any more; TCP_TIMEOUT after a send time-out, or when no byte has
// left the buffer for the send time-out (the link is stuck: the connection
// counts as timed out from then on).
TcpStatus CTCPClient::WaitForRoom(int length) {
  DWORD lastProgress = GetTickCount();
  int fillness = send_buffer_fillness.load();
  while (fillness + length > send_buffer_size.load()) {
    if (SendingEnded()) return TCP_SHUTDOWN;
    if (IsSendTimedOut()) return TCP_TIMEOUT;
    const DWORD now = GetTickCount();
    if (now - lastProgress >= static_cast<DWORD>(m_sendTimeoutMs.load())) {
      orvaDbgLog(TRACE, 1, L"CTCPClient::SendBuffered: no byte left the send buffer within the send time-out");
      m_sendTimedOut.store(1);
      return TCP_TIMEOUT;
    }
    ev_send_data_sent.Wait(kRoomWaitMs);
    const int left = send_buffer_fillness.load();
    if (left < fillness) lastProgress = GetTickCount();
    fillness = left;
  }
  return TCP_SUCCESS;
}

TcpStatus CTCPClient::SendBuffered(const BYTE* data, int length) {
  orvaDbgLog(TRACE, 7,
             L"CTCPClient::SendBuffered: bSendBuffered: %d, send_buffer_size: %d, send_buffer_fillness: %d, size of "
             L"data: %d, send_packet_size: %d",
             bSendBuffered.load(), send_buffer_size.load(), send_buffer_fillness.load(), length,
             send_packet_size.load());
  if (!bSendBuffered.load()) return SendDirect(data, length);
  if (send_buffer_size.load() <= 0) {
    orvaDbgLog(TRACE, 7, L"CTCPClient wait for ev_send_thread_exit");
    if (ev_send_thread_exit.Wait(0)) return TCP_SHUTDOWN;
    orvaDbgLog(TRACE, 7, L"CTCPClient timeout for ev_send_thread_exit");
    return SendDirect(data, length);
  }
  return BufferData(data, length);
}

TcpStatus CTCPClient::BufferData(const BYTE* data, int length) {
  const int size = send_buffer_size.load();
  if (send_buffer_fillness.load() + length > size && length + send_packet_size.load() > size) {
    return SendInPieces(data, length);
  }
  return WaitAndAppend(data, length);
}

// Data too large for the room left goes in as pieces that fill the buffer,
// each let go at once (the last partial packet too); the rest is buffered.
TcpStatus CTCPClient::SendInPieces(const BYTE* data, int length) {
  int offset = 0;
  while (length - offset > send_buffer_size.load() - send_buffer_fillness.load()) {
    const TcpStatus room = WaitForRoom(1);
    if (room != TCP_SUCCESS) return room;
    const int piece = std::min(length - offset, send_buffer_size.load() - send_buffer_fillness.load());
    if (piece <= 0) continue;
    orvaDbgLog(TRACE, 7, L"CTCPClient::SendBuffered (in (recursive) while loop)");
    const AppendResult result = Append(data + offset, piece);
    if (result == AppendResult::kShutDown) return TCP_SHUTDOWN;
    if (result == AppendResult::kNoRoom) continue;  // another sender took the room meanwhile
    offset += piece;
    SendTailNow();
  }
  return WaitAndAppend(data + offset, length - offset);
}

TcpStatus CTCPClient::WaitAndAppend(const BYTE* data, int length) {
  for (;;) {
    const TcpStatus room = WaitForRoom(length);
    if (room != TCP_SUCCESS) return room;
    orvaDbgLog(TRACE, 7, L"CTCPClient::SendBuffered Event Reset - wait...");
    ev_send_send_all_event.Reset();
    const AppendResult result = Append(data, length);
    if (result == AppendResult::kShutDown) return TCP_SHUTDOWN;
    // Another sender may have taken the room meanwhile.
    if (result == AppendResult::kNoRoom) continue;
    // Whole packets are the send thread's to send unasked, and the first
    // bytes of a tail start its wait for more; it is woken after the buffer
    // lock is free, so it need not wait for it at once.
    if (result == AppendResult::kWakeSender) ev_send_wake.Set();
    return m_lastSendStatus.load();
  }
}

CTCPClient::AppendResult CTCPClient::Append(const BYTE* data, int length) {
  COwnedLockGuard guard(m_bufferLock);
  orvaDbgLog(TRACE, 7, L"CTCPClient::SendBuffered Event ok");
  const int fillness = send_buffer_fillness.load();
  if (send_buffer_size.load() <= 0) {
    orvaDbgLog(TRACE, 3, L"CTCPClient::SendBuffered TCP_SHUTDOWN");
    return AppendResult::kShutDown;
  }
  if (fillness + length > send_buffer_size.load()) return AppendResult::kNoRoom;
  if (length > 0) std::memcpy(send_buffer.get() + fillness, data, static_cast<size_t>(length));
  send_buffer_fillness.store(fillness + length);
  orvaDbgLog(TRACE, 7, L"CTCPClient::SendBuffered send_buffer_fillness: %d", fillness + length);
  const bool wake = fillness + length > send_packet_size.load() || (fillness == 0 && length > 0);
  return wake ? AppendResult::kWakeSender : AppendResult::kAppended;
}

TcpStatus CTCPClient::SendBufferedNow(const BYTE* data, int length) {
  if (!bSendBuffered.load() || send_buffer_size.load() <= 0) return SendBuffered(data, length);
  // Reset only when set: a poll of the flag is cheap, a reset is the platform's
  // handle lookup and wait lock, once per message.
  if (ev_send_send_all_event.Wait(0)) ev_send_send_all_event.Reset();
  const AppendResult result = Append(data, length);
  // Without room it waits for the send thread, as SendBuffered does.
  if (result == AppendResult::kNoRoom) return SendBuffered(data, length);
  if (result == AppendResult::kShutDown) return TCP_SHUTDOWN;
  if (!SendWhatTheSocketTakes()) ev_send_wake.Set();
  return m_lastSendStatus.load();
}

// When no send pass runs, one send that never waits takes the buffered bytes
// from the start, under the buffer lock: no pass can start meanwhile, and
// Close cannot free the buffer. A send error is left to the send thread,
// whose next send meets it. True when nothing is left.
bool CTCPClient::SendWhatTheSocketTakes() {
  if (!m_sendPassLock.TryLock()) return false;
  bool empty = false;
  {
    COwnedLockGuard guard(m_bufferLock);
    const int unsent = send_buffer_fillness.load();
    int sent = 0;
    if (send_buffer_size.load() > 0 && unsent > 0 && !IsSendTimedOut()) {
      sent = SendAvailable(send_buffer.get(), unsent);
      if (sent > 0) {
        RecordSend(TCP_DATA_PRESENT, sent);
        RemoveSent(sent);
      }
    }
    empty = sent == unsent;
  }
  m_sendPassLock.Unlock();
  return empty;
}

void CTCPClient::SendTailNow() {
  if (!bSendBuffered.load() || send_buffer_fillness.load() <= 0) return;
  ev_send_send_all_event.Set();
  ev_send_wake.Set();
}

void CTCPClient::FlushSendBuffer() {
  orvaDbgLog(TRACE, 3, L"CTCPClient::FlushSendBuffer start");
  ev_flush_send_buffer.Set();
  COwnedLockGuard pass(m_sendPassLock);
  COwnedLockGuard guard(m_bufferLock);
  send_buffer_fillness.store(0);
  ev_flush_send_buffer.Reset();
  orvaDbgLog(TRACE, 3, L"CTCPClient::FlushSendBuffer end");
}

void CTCPClient::SendThreadMain(void* context, const WorkerRun& run) {
  static_cast<CTCPClient*>(context)->send_thread_proc(run);
}

// Sleeps until callers' data fill more than a packet, a caller asks for
// everything to leave, or Close asks the thread to end; the wake event is
// latched, so a wake that comes during a pass makes the next check at once.
// A tail shorter than a packet leaves once kTailWaitMs passed without such a
// wake: a paused source, or a reply to the server's ping, must not wait for
// the next media.
void CTCPClient::send_thread_proc(const WorkerRun& run) {
  const HANDLE wakes[] = {ev_send_thread_exit.Handle(), ev_send_wake.Handle()};
  while (run.IsRunning() && !ev_send_thread_exit.Wait(0)) {
    if (IsSendTimedOut() || !HasDataToSend()) {
      const bool tail = !IsSendTimedOut() && send_buffer_fillness.load() > 0;
      if (WaitForMultipleObjects(2, wakes, FALSE, tail ? kTailWaitMs : INFINITE) == WAIT_TIMEOUT) {
        ev_send_send_all_event.Set();
      }
      continue;
    }
    BufferedSend();
  }
  orvaDbgLog(TRACE, 3, L"CTCPClient::send thread exit");
}

// More than a packet is waiting, or any data at all once a caller asked for everything to leave.
bool CTCPClient::HasDataToSend() {
  COwnedLockGuard pass(m_sendPassLock);
  if (send_buffer_size.load() <= 0) return false;
  const int fillness = send_buffer_fillness.load();
  return fillness > send_packet_size.load() || (fillness >= 1 && ev_send_send_all_event.Wait(0));
}

// One pass: whole packets first, as many as the socket's buffer holds per
// send; a last partial packet only when a caller asked for everything.
void CTCPClient::BufferedSend() {
  COwnedLockGuard pass(m_sendPassLock);
  // The buffer is gone only after Close set the exit event.
  if (send_buffer_size.load() <= 0) return;
  const int packetSize = send_packet_size.load();
  const int unsent = send_buffer_fillness.load();
  int sent = 0;
  bool timedOut = false;
  while (unsent - sent > packetSize) {
    if (ev_flush_send_buffer.Wait(0)) {
      orvaDbgLog(TRACE, 3, L"CTCPClient::BufferedSend leaving (ev_flush_send_buffer)");
      return;
    }
    const int chunk = ChunkSize(unsent - sent, packetSize);
    orvaDbgLog(TRACE, 6, L"CTCPClient::BufferedSend 1: %d %d", chunk, unsent - sent);
    const DWORD start = timeGetTime();
    int chunkSent = 0;
    const TcpStatus status = SendCounted(send_buffer.get() + sent, chunk, &chunkSent);
    RecordSend(status, chunkSent);
    orvaDbgLog(TRACE, 6, L"CTCPClient::BufferedSend result: %d", status);
    if (status == TCP_TIMEOUT) {
      orvaDbgLog(TRACE, 1, L"CTCPClient::BufferedSend Send() timeout");
      sent += chunkSent;  // on the wire: never sent twice
      timedOut = true;
      break;
    }
    const DWORD elapsed = timeGetTime() - start;
    if (elapsed >= 1) {
      orvaDbgLog(TRACE, 6, L"CTCPClient::BufferedSend estimated_output_bandwidth: %f", chunk * 8.0 * 1000.0 / elapsed);
    }
    // A failed chunk is dropped too: the connection is lost, and the receive thread will close it.
    sent += chunk;
  }
  if (!timedOut && unsent - sent > 0 && ev_send_send_all_event.Wait(0)) {
    const int rest = unsent - sent;
    orvaDbgLog(TRACE, 6, L"BufferedSend 2: %d %d", rest, unsent);
    int restSent = 0;
    const TcpStatus status = SendCounted(send_buffer.get() + sent, rest, &restSent);
    RecordSend(status, restSent);
    sent += status == TCP_TIMEOUT ? restSent : rest;
  }
  RemoveSent(sent);
}

// The socket's send buffer size S (as read after Connect set it) and packet
// size P: the rest in whole packets, at most S / P packets; S - 1 bytes when S
// is not above P; one packet when S could not be read.
int CTCPClient::ChunkSize(int unsent, int packetSize) {
  const int socketBuffer = socket_send_buffer_size.load();
  if (socketBuffer > packetSize) return std::min(unsent / packetSize * packetSize, socketBuffer / packetSize * packetSize);
  if (socketBuffer > 1) return socketBuffer - 1;
  return packetSize;
}

void CTCPClient::RemoveSent(int sentBytes) {
  COwnedLockGuard guard(m_bufferLock);
  const int fillness = send_buffer_fillness.load();
  const int left = fillness - sentBytes;
  if (left > 0) std::memmove(send_buffer.get(), send_buffer.get() + sentBytes, static_cast<size_t>(left));
  send_buffer_fillness.store(left > 0 ? left : 0);
  orvaDbgLog(TRACE, 7, L"CTCPClient::BufferedSend ev_send_data_sent signal");
  ev_send_data_sent.Set();
}
