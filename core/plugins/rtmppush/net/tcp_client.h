// A TCP client over CTCPBase: connection parameters with registry overrides
// under "SOFTWARE\orvantis\TcpClient", a receive thread that hands every
// received block to OnReceive, an optional send buffer drained in whole
// packets by a send thread, byte counters and the acknowledgement observer.
//
// Threads: callers (Connect, Close, Send, FlushSendBuffer, the getters, the
// observer calls); the receive thread, from construction to StopReceiving;
// the send thread, while connected with buffered sending; it sleeps on its
// wake and exit events while it has nothing to send (at most 100 ms while a
// partial packet waits).
// Locks, in the order they may be taken: the receive-pass lock before all
// others (a receive pass closes or reconnects inside it: the base's locks,
// the buffer lock, the observer lock); the send-pass lock before the base's
// send lock and before the buffer lock. Inside the buffer lock only the
// base's send lock is taken, by a send that never waits (SendBufferedNow,
// which holds the send-pass lock only if it got it without waiting); no
// other lock of the client is taken inside it. Inside the observer lock
// only the observer's own lock is taken. A sender waits for room or for the
// send thread without holding a lock of the client's own; Close takes the
// socket lock only after it has told the send thread to end and freed the
// buffer (a derived client may hold that lock while it waits for room).
//
// Every wait for the send buffer (room for more, or the buffer to empty) ends
// once the send thread cannot send any more (Close told it to end, a send
// failed, the connection is gone) and within the send time-out in any case,
// so a wait never outlasts the thread it waits for, whoever holds what.
//
// A class that overrides OnReceive or OnCloseConnection must call
// StopReceiving first thing in its destructor, so the receive thread has ended
// before its own members go. StopReceiving waits for the receive thread even
// when its stop time-out abandons it (a reply sent from OnReceive may wait for
// a long send time-out): its run is bounded by the socket's time-outs, and
// nothing it uses may go before it ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/event_handle.h"
#include "common/owned_lock.h"
#include "common/worker_thread.h"
#include "core/plugins/rtmppush/net/tcp_base.h"
#include "core/plugins/rtmppush/net/tcp_sniffer.h"
#include "winbase/types.h"

// The parameters of one connection; the client keeps the last ones for a reconnect.
struct TcpConnectParams {
  std::string server;                  // host name or dotted IPv4 address
  std::int32_t port = 0;
  std::int32_t sleep_delay = 50;       // ms the receive thread waits between checks while not connected
  std::int32_t send_buffer_size = 0;   // bytes of the send buffer; 0 turns buffered sending off
  std::int32_t send_packet_size = 0;   // bytes of one packet of the send thread
  std::int32_t socket_buffer_size = 0; // default of "TcpBufSize" (SO_SNDBUF)
  std::int32_t send_timeout_ms = 0;    // default of "SendTimeout"
  std::int32_t receive_timeout_ms = 0; // default of "ReceiveTimeout"
  std::int32_t no_delay = 1;           // default of "TcpNoDelay" (non-zero: TCP_NODELAY on)
  std::int32_t connect_timeout_s = 0;  // below 1: the system limit, kSystemConnectTimeoutS
  BYTE secure = 0;                     // a TLS connection is asked for (there is none)
};

class CTCPClient : public CTCPBase {
 public:
  CTCPClient();
  ~CTCPClient() override;

  // The base's direct send.
  using CTCPBase::Send;
  // Closes a connection first, reads the registry overrides, connects and sets
  // up buffered sending. TCP_SUCCESS, TCP_NO_SOCKET, TCP_CONNECT_FAILED,
  // TCP_TIMEOUT or TCP_SECURE_UNAVAILABLE; a failed connect leaves no socket.
  virtual TcpStatus Connect(TcpConnectParams params);
  // Deletes the observer, stops the send thread, frees the send buffer and
  // shuts the socket down. Always true.
  virtual bool Close();
  // Ends the receive thread and closes the connection.
  virtual void StopReceiving();
  // A received block; `reconnectOnClose` may be set to reconnect instead of
  // closing when the connection is lost.
  virtual void OnReceive(const BYTE* data, int length, BYTE* reconnectOnClose);
  // The receive thread found the connection closed (before it closes it).
  virtual void OnCloseConnection();
  // Sends through the send buffer when buffered sending is on, else directly,
  // then waits as WaitForSend does. The last send status, or TCP_SHUTDOWN /
  // TCP_TIMEOUT when the data could not be taken.
  virtual TcpStatus Send(const BYTE* data, int length, bool block);
  // After SendBuffered: lets everything buffered leave (the last partial
  // packet too) and waits for the send thread, for one pass or, with `block`,
  // until the buffer is empty; at most the send time-out, and not once the
  // send thread cannot send any more. Returns at once without a send buffer.
  void WaitForSend(bool block);
  // Appends to the send buffer (waiting for room; data too large for it is
  // sent in pieces), or sends directly when buffered sending is off.
  virtual TcpStatus SendBuffered(const BYTE* data, int length);
  // Appends like SendBuffered, then sends what the socket takes at once on the
  // calling thread while no send pass runs; the send thread is woken only for
  // what is left. For a sender that has whole messages and must not wait for
  // the network: it saves the send thread a wake-up per message.
  TcpStatus SendBufferedNow(const BYTE* data, int length);

  // Lets the send thread send everything buffered, the last partial packet
  // too, without waiting for it: for a sender that has nothing more for now.
  void SendTailNow();
  // Discards everything in the send buffer.
  void FlushSendBuffer();
  int GetSendBufferFillness() const { return send_buffer_fillness.load(); }
  int GetSendBufferSize() const { return send_buffer_size.load(); }
  // Bytes the socket took since the last Connect.
  ULONGLONG GetBytesSent() const { return m_bytesSent.load(); }
  // A send ran into the send time-out since the last Connect.
  bool IsSendTimedOut() const { return m_sendTimedOut.load() != 0; }
  // False while connected; otherwise waits for a receive pass in progress and
  // answers whether the client is still not connected.
  bool IsClosedAfterReceive();

  // Starts the acknowledgement observer on the connection: its Init result
  // (a negative one leaves no observer), 0 when one runs already.
  HRESULT StartSniffing();
  void WatchPortPair(int localPort, int remotePort);
  // The observer's counters for the pair; all 0 without an observer.
  PortPairStats GetSnifferStats(int localPort, int remotePort);
  void StopSniffing();

 protected:
  // Sends pass through the send buffer; set again by every Connect.
  std::atomic<std::int32_t> bSendBuffered{1};

 private:
  static void ReceiveThreadMain(void* context, const WorkerRun& run);
  static void SendThreadMain(void* context, const WorkerRun& run);
  void receive_thread_proc(const WorkerRun& run);
  bool ReceiveWhileConnected(const WorkerRun& run);
  void ReceiveOnce();
  void send_thread_proc(const WorkerRun& run);
  bool HasDataToSend();
  void BufferedSend();
  int ChunkSize(int unsent, int packetSize);
  void RemoveSent(int sentBytes);
  bool SendWhatTheSocketTakes();

  void SetUpSendBuffer(const TcpConnectParams& params);
  TcpStatus SendDirect(const BYTE* data, int length);
  void RecordSend(TcpStatus status, int sentBytes);
  TcpStatus BufferData(const BYTE* data, int length);
  TcpStatus SendInPieces(const BYTE* data, int length);
  TcpStatus WaitAndAppend(const BYTE* data, int length);
  // kWakeSender: a whole packet waits, or the buffer was empty.
  enum class AppendResult { kAppended, kWakeSender, kNoRoom, kShutDown };
  // Appends under the buffer lock when the buffer exists and has room.
  AppendResult Append(const BYTE* data, int length);
  void WaitUntilSent(bool block);
  TcpStatus WaitForRoom(int length);
  // The send thread sends nothing more: told to end, the buffer gone, a send failed, not connected.
  bool SendingEnded();
  bool ShouldStopReceiving(const WorkerRun& run);
  // Returns once a receive thread that its stop abandoned has ended.
  void WaitForAbandonedReceiveThread();
  // Returns once a receive pass in progress has ended.
  void WaitForReceivePass();
  TcpConnectParams StoredParams();

  std::atomic<std::int32_t> sleep_delay{10};
  std::vector<BYTE> m_receiveBuffer;
  CEventHandle m_receiveStopEvent{true};
  CEventHandle ev_send_wake{false};            // more than a packet waits, or everything is to leave
  CEventHandle ev_send_data_sent{false};       // the send thread removed sent data
  CEventHandle ev_send_thread_exit{true};      // ends the send thread; set by Close
  CEventHandle ev_send_send_all_event{true};   // a last partial packet may go too
  CEventHandle ev_flush_send_buffer{true};     // FlushSendBuffer is emptying the buffer
  std::unique_ptr<BYTE[]> send_buffer;
  std::atomic<std::int32_t> send_buffer_size{0};
  std::atomic<std::int32_t> send_buffer_fillness{0};
  std::atomic<std::int32_t> send_packet_size{0};
  std::atomic<std::int32_t> socket_send_buffer_size{0};  // SO_SNDBUF once set up, -1 when unreadable
  std::atomic<ULONGLONG> m_bytesSent{0};
  std::atomic<TcpStatus> m_lastSendStatus{TCP_SUCCESS};
  COwnedLock m_bufferLock;
  COwnedLock m_sendPassLock;
  COwnedLock m_receivePassLock;
  std::unique_ptr<CTCPSniffer> m_observer;
  COwnedLock m_observerLock;
  std::atomic<std::int32_t> m_sendTimedOut{0};
  std::atomic<std::int32_t> m_sendFailed{0};    // a send met a closed or failed connection since Connect
  std::atomic<int> m_sendTimeoutMs{2000};       // the effective send time-out of the last Connect
  std::atomic<int> m_receiveThreadsRunning{0};  // counted from before the start to the procedure's end
  BYTE m_reconnectOnClose = 0;  // touched by the receive thread only
  TcpConnectParams m_params;    // under the socket lock
  // Last, so they stop before anything they use goes.
  CWorkerThread m_receiveThread;
  CWorkerThread m_sendThread;
};
