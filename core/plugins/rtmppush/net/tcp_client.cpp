// Construction, connect, close, the receive thread and the observer hooks of
// CTCPClient; sending is in tcp_client_send.cpp. Threads and locks: see tcp_client.h.
#include "core/plugins/rtmppush/net/tcp_client.h"

#include <algorithm>

#include "common/debuglog.h"
#include "common/registry_settings.h"
#include "winbase/hresult.h"
#include "winbase/module.h"
#include "winbase/thread.h"

namespace {

constexpr const wchar_t* kSettingsKey = L"SOFTWARE\\orvantis\\TcpClient";
constexpr int kReceiveBufferSize = 65536;
constexpr int kDefaultSocketBufferSize = 131072;
constexpr int kDefaultSendTimeoutMs = 2000;  // also m_sendTimeoutMs before a Connect
constexpr int kDefaultReceiveTimeoutMs = 1000;
// Added to a thread's longest blocking time when waiting for it to end.
constexpr DWORD kThreadStopMarginMs = 2000;
constexpr DWORD kLeftThreadStopMs = 1000;
constexpr DWORD kAbandonedThreadPollMs = 10;

// Windows Sockets are started once per process; the line names the program.
void StartSocketsOnce() {
  [[maybe_unused]] static const bool started = [] {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    orvaDbgLog(TRACE, 1, L"SocketInit %s", path);
    return true;
  }();
}

// A registry value of 0 means the built-in default. So does a negative one: a
// negative time-out would make the socket wait for ever, a negative size is no size.
int PositiveOrDefault(int value, int fallback) { return value > 0 ? value : fallback; }

DWORD StopWaitMs(int timeoutMs) { return static_cast<DWORD>(timeoutMs > 0 ? timeoutMs : 0) + kThreadStopMarginMs; }

}  // namespace

CTCPClient::CTCPClient() {
  COwnedLockGuard guard(GetSocketLock());
  StartSocketsOnce();
  m_receiveBuffer.resize(kReceiveBufferSize);
  m_receiveThreadsRunning.fetch_add(1);
  if (!m_receiveThread.Start(&CTCPClient::ReceiveThreadMain, this)) m_receiveThreadsRunning.fetch_sub(1);
}

CTCPClient::~CTCPClient() {
  StopReceiving();
  // The send thread sleeps until it is woken: it must be told to end.
  ev_send_thread_exit.Set();
  m_sendThread.Stop(kLeftThreadStopMs);
}

TcpConnectParams CTCPClient::StoredParams() {
  COwnedLockGuard guard(GetSocketLock());
  return m_params;
}

TcpStatus CTCPClient::Connect(TcpConnectParams params) {
  if (IsConnected() || m_sendThread.IsStarted()) Close();
  // A receive pass may still be finishing with the old connection; it must not close the new one.
  WaitForReceivePass();
  m_sendTimedOut.store(0);
  m_sendFailed.store(0);

  const int noDelay = getRegistryKey(kSettingsKey, L"TcpNoDelay", params.no_delay);
  const int socketBufferSize =
      PositiveOrDefault(getRegistryKey(kSettingsKey, L"TcpBufSize", params.socket_buffer_size), kDefaultSocketBufferSize);
  const int sendTimeoutMs =
      PositiveOrDefault(getRegistryKey(kSettingsKey, L"SendTimeout", params.send_timeout_ms), kDefaultSendTimeoutMs);
  const int receiveTimeoutMs = PositiveOrDefault(
      getRegistryKey(kSettingsKey, L"ReceiveTimeout", params.receive_timeout_ms), kDefaultReceiveTimeoutMs);

  m_sendTimeoutMs.store(sendTimeoutMs);
  if (CreateSocket() != TCP_SUCCESS) return TCP_NO_SOCKET;
  const int currentBufferSize = GetSendBufferSize();
  SetReceiveTimeout(receiveTimeoutMs);
  SetSendTimeout(sendTimeoutMs);

  const TcpStatus result = ConnectWithTimeout(params.server, params.port, params.connect_timeout_s, params.secure != 0);
  if (result != TCP_SUCCESS) {
    // Nothing of a failed connect stays: no socket, not connected.
    TCPShutDown();
    return result;
  }

  {
    COwnedLockGuard guard(GetSocketLock());
    // At least 1 ms, so the receive thread never spins while not connected.
    sleep_delay.store(std::max(params.sleep_delay, 1));
    if (socketBufferSize != currentBufferSize) SetSendBufferSize(socketBufferSize);
    orvaDbgLogA(TRACE, 1, "CTCPClient::Connect %s: %d sockbuf %d %d buf %d %d nodelay %d timeouts %d %d",
                params.server.c_str(), params.port, params.socket_buffer_size, socketBufferSize,
                params.send_buffer_size, params.send_packet_size, noDelay, sendTimeoutMs, receiveTimeoutMs);
    SetNagle(noDelay == 0);
  }

  SetUpSendBuffer(params);

  params.socket_buffer_size = socketBufferSize;
  params.send_timeout_ms = sendTimeoutMs;
  params.receive_timeout_ms = receiveTimeoutMs;
  params.no_delay = noDelay;
  COwnedLockGuard guard(GetSocketLock());
  m_params = std::move(params);
  return TCP_SUCCESS;
}

void CTCPClient::SetUpSendBuffer(const TcpConnectParams& params) {
  const bool buffered = params.send_buffer_size > 0 && params.send_packet_size > 0 &&
                        params.send_packet_size < params.send_buffer_size;
  {
    COwnedLockGuard guard(m_bufferLock);
    if (buffered) {
      send_buffer = std::make_unique<BYTE[]>(static_cast<size_t>(params.send_buffer_size));
      send_buffer_size.store(params.send_buffer_size);
    } else {
      orvaDbgLog(TRACE, 1, L"CTCPClient::Connect Warning: buffered send is disabled");
    }
    bSendBuffered.store(buffered ? 1 : 0);
    send_buffer_fillness.store(0);
  }
  m_bytesSent.store(0);
  m_lastSendStatus.store(TCP_SUCCESS);
  send_packet_size.store(params.send_packet_size);
  // Read once: only Connect sets the size, and the send thread needs it for every chunk.
  socket_send_buffer_size.store(GetSendBufferSize());
  ev_send_thread_exit.Reset();
  if (buffered) m_sendThread.Start(&CTCPClient::SendThreadMain, this);
}

bool CTCPClient::Close() {
  orvaDbgLog(TRACE, 3, L"CTCPClient::Close:+");
  StopSniffing();
  ev_send_thread_exit.Set();
  if (m_sendThread.IsStarted()) {
    orvaDbgLog(TRACE, 3, L"CTCPClient::Close: waiting for thread");
    // The time-out is kept apart from the stored parameters: their lock is the
    // socket lock, which a sender may hold while it waits for this thread.
    m_sendThread.Stop(StopWaitMs(m_sendTimeoutMs.load()));
    orvaDbgLog(TRACE, 3, L"CTCPClient::Close: thread closed - freeing buffers");
    COwnedLockGuard guard(m_bufferLock);
    send_buffer_size.store(0);
    send_buffer_fillness.store(0);
    send_buffer.reset();
    orvaDbgLog(TRACE, 3, L"CTCPClient::Close: free send_buffer");
  }
  TCPShutDown();
  orvaDbgLog(TRACE, 3, L"CTCPClient::Close:-");
  return true;
}

void CTCPClient::StopReceiving() {
  if (m_receiveThread.IsStarted()) {
    orvaDbgLog(TRACE, 3, L"CTCPClient::Close() - closing active thread");
    m_receiveStopEvent.Set();
    m_receiveThread.Stop(StopWaitMs(StoredParams().receive_timeout_ms));
    WaitForAbandonedReceiveThread();
  }
  if (IsConnected()) Close();
  // The receive buffer stays until the destructor: nothing may ever read into freed memory.
  orvaDbgLog(TRACE, 3, L"CTCPClient::Close() - closing active thread/buffer");
}

void CTCPClient::WaitForReceivePass() { COwnedLockGuard pass(m_receivePassLock); }

void CTCPClient::WaitForAbandonedReceiveThread() {
  if (m_receiveThreadsRunning.load(std::memory_order_acquire) == 0) return;
  orvaDbgLog(TRACE, 1, L"CTCPClient warning: waiting for the abandoned receive thread before the client is freed");
  while (m_receiveThreadsRunning.load(std::memory_order_acquire) != 0) Sleep(kAbandonedThreadPollMs);
}

bool CTCPClient::IsClosedAfterReceive() {
  if (IsConnected()) return false;
  WaitForReceivePass();
  return !IsConnected();
}

void CTCPClient::OnReceive(const BYTE* /*data*/, int /*length*/, BYTE* /*reconnectOnClose*/) {
  orvaDbgLog(TRACE, 4, L"OnReceive");
}

void CTCPClient::OnCloseConnection() { orvaDbgLog(TRACE, 4, L"OnCloseConnection"); }

void CTCPClient::ReceiveThreadMain(void* context, const WorkerRun& run) {
  auto* client = static_cast<CTCPClient*>(context);
  client->receive_thread_proc(run);
  // The last touch of the client: StopReceiving may free it from here on.
  client->m_receiveThreadsRunning.fetch_sub(1, std::memory_order_release);
}

bool CTCPClient::ShouldStopReceiving(const WorkerRun& run) { return !run.IsRunning() || m_receiveStopEvent.Wait(0); }

void CTCPClient::receive_thread_proc(const WorkerRun& run) {
  orvaDbgLog(TRACE, 3, L"CTCPClient::receive_thread_proc");
  while (!m_receiveStopEvent.Wait(static_cast<DWORD>(sleep_delay.load())) && run.IsRunning()) {
    if (!ReceiveWhileConnected(run)) break;
  }
  orvaDbgLog(TRACE, 3, L"CTCPClient::receive_thread_proc sleep_delay timeout! %d", sleep_delay.load());
  orvaDbgLog(TRACE, 3, L"CTCPClient::receive_thread_proc exit");
}

// Receive passes follow each other without a pause while connected (the
// socket's receive time-out paces them). False when the thread is to end.
bool CTCPClient::ReceiveWhileConnected(const WorkerRun& run) {
  for (;;) {
    if (ShouldStopReceiving(run)) return false;
    COwnedLockGuard pass(m_receivePassLock);
    if (!IsConnected()) return true;
    ReceiveOnce();
  }
}

void CTCPClient::ReceiveOnce() {
  int received = 0;
  const TcpStatus status = Recv(m_receiveBuffer.data(), static_cast<int>(m_receiveBuffer.size()), &received);
  switch (status) {
    case TCP_DATA_PRESENT:
      if (received > 0) {
        OnReceive(m_receiveBuffer.data(), received, &m_reconnectOnClose);
      } else {
        orvaDbgLog(TRACE, 1, L"CTCPClient::Receive returned unexpected %d", status);
      }
      break;
    case TCP_SHUTDOWN:
      orvaDbgLog(TRACE, 1, L"CTCPClient::Receive returned error %d", status);
      if (m_reconnectOnClose) {
        CTCPClient::Close();
        Connect(StoredParams());
        m_reconnectOnClose = 0;
      } else {
        OnCloseConnection();
        Close();
      }
      break;
    case TCP_TIMEOUT:
      if (IsSendTimedOut()) {
        orvaDbgLog(TRACE, 1, L"CTCPClient::Receive detected receive and send timeout - closing connection");
        OnCloseConnection();
        Close();
      }
      break;
    default:
      orvaDbgLog(TRACE, 1, L"CTCPClient::Receive returned unexpected %d", status);
      break;
  }
}

HRESULT CTCPClient::StartSniffing() {
  {
    COwnedLockGuard guard(m_observerLock);
    if (m_observer) return S_OK;
  }
  auto observer = std::make_unique<CTCPSniffer>();
  HRESULT result;
  {
    COwnedLockGuard guard(GetSocketLock());
    result = observer->Init(GetSocket());
  }
  if (FAILED(result)) return result;
  COwnedLockGuard guard(m_observerLock);
  // Another start may have won meanwhile; one observer is enough.
  if (!m_observer) m_observer = std::move(observer);
  return result;
}

void CTCPClient::WatchPortPair(int localPort, int remotePort) {
  COwnedLockGuard guard(m_observerLock);
  if (m_observer) m_observer->addPortPairToWatch(localPort, remotePort);
}

PortPairStats CTCPClient::GetSnifferStats(int localPort, int remotePort) {
  COwnedLockGuard guard(m_observerLock);
  return m_observer ? m_observer->getPortPairStats(localPort, remotePort) : PortPairStats{};
}

void CTCPClient::StopSniffing() {
  COwnedLockGuard guard(m_observerLock);
  m_observer.reset();
}
