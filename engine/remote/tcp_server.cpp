/*
 * Runs the server's life cycle and the path of each connection. AcceptLoop hands a new socket to
 * Admit, which wraps it in a connection object and queues it on a serving thread; from then on
 * ServeCycle polls and serves it until Serve reports its end and Close lets it go. Start and Stop
 * frame this. Stop writes to the wake descriptor once and nobody reads it until the next Start, so
 * it stays readable and that one write reaches the accept thread and the serving threads alike.
 */
#include "engine/remote/tcp_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "common/debuglog.h"

namespace engine {

namespace {

// ServeCycle polls for at most this long with the queue lock held; while no socket is ready, this
// sets the pace of the time-out checks and OnIdle turns.
constexpr int kServingCycleMs = 10;
// How long the accept thread waits after the process ran out of descriptors or memory.
constexpr int kAcceptRetryMs = 100;

bool WakeSignalled(const pollfd& entry) { return (entry.revents & POLLIN) != 0; }

}  // namespace

// Non-blocking, so that the draining reads in Start end once the counter is 0. If no descriptor
// could be made, Start refuses to run.
CTCPServer::CTCPServer() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  WSADATA data{};
  WSAStartup(0x0202, &data);
}

// A derived part is already destroyed here, so this Stop reaches the base versions of the hooks; a
// derived server that needs its own OnClientClose has to be stopped earlier. The descriptor closes
// after Stop because the threads poll it.
CTCPServer::~CTCPServer() {
  Stop();
  if (wake_ >= 0) close(wake_);
  WSACleanup();
}

bool CTCPServer::IsRunning() { return running_.load(); }

int CTCPServer::Port() { return running_.load() ? listening_.LocalPort() : -1; }

bool CTCPServer::Start(const std::string& address, int port, int servingThreads) {
  bool serves = false;
  {
    // The lock ends with this block, before the Stop below: Stop takes the same lock, and a
    // std::mutex cannot be taken twice by one thread.
    std::lock_guard guard(serverLock_);
    if (running_.load() || wake_ < 0) return running_.load();
    if (listening_.TCPOpenServer(address, port) != TCP_SUCCESS) return false;
    // A wake left by an earlier Stop would end the new threads at their first poll. One read
    // resets the counter, the next one fails and ends the loop.
    std::uint64_t drained = 0;
    while (read(wake_, &drained, sizeof(drained)) > 0) {
    }
    // Set before the threads start, because Stop does nothing while this is false and has to clean
    // up after a failed start.
    running_.store(true);
    std::shared_ptr<CTCPServer> self = shared_from_this();
    for (int index = 0; index < servingThreads; ++index) {
      auto serving = std::make_shared<ServingThread>();
      // Fewer threads than asked for are enough: if the third of four fails to start, two serve.
      if (!serving->thread.Start([self, serving](CEventHandle& stop) { self->ServingLoop(*serving, stop); })) break;
      servingThreads_.push_back(std::move(serving));
    }
    serves = !servingThreads_.empty() && acceptThread_.Start([self](CEventHandle&) { self->AcceptLoop(); });
  }
  // A server without serving threads would accept connections nobody serves.
  if (!serves) Stop();
  return serves;
}

// The exchange lets one caller do the work; a second one gets true at once, without waiting for
// the first to finish.
bool CTCPServer::Stop() {
  if (!running_.exchange(false)) return true;
  const std::uint64_t one = 1;
  if (write(wake_, &one, sizeof(one)) != sizeof(one)) orvaDbgLog(TRACE, 0, L"CTCPServer::Stop: wake failed");
  // Waited for before serverLock_ is taken: Admit needs that lock, so holding it here could keep
  // the accept thread from ending.
  bool ended = acceptThread_.Stop(kServerThreadStopTimeout, L"*** WARNING: AcceptThread terminated.");
  listening_.TCPShutDown();
  std::lock_guard guard(serverLock_);
  while (!servingThreads_.empty()) {
    std::shared_ptr<ServingThread> serving = std::move(servingThreads_.front());
    servingThreads_.pop_front();
    // A thread let go may still hold its queue: its clients go with it when it ends.
    if (!serving->thread.Stop(kServerThreadStopTimeout, L"*** WARNING: ClientServingThread terminated.")) {
      ended = false;
      continue;
    }
    std::lock_guard queue(serving->queueLock);
    while (!serving->clients.empty()) {
      std::unique_ptr<CClientConnection> client = std::move(serving->clients.front());
      serving->clients.pop_front();
      Close(std::move(client));
    }
  }
  // Close does not count down, so the count is reset here.
  clientCount_.store(0);
  return ended;
}

void CTCPServer::AcceptLoop() {
  pollfd entries[2] = {{listening_.GetSocket(), POLLIN, 0}, {wake_, POLLIN, 0}};
  for (;;) {
    const int ready = poll(entries, 2, -1);
    if (ready < 0 && errno != EINTR) break;
    // Tested before the listening socket, so a stop wins over a waiting connection.
    if (WakeSignalled(entries[1])) break;
    if (ready <= 0 || !(entries[0].revents & POLLIN)) continue;
    sockaddr_in peer{};
    const SOCKET socket = listening_.Accept(&peer);
    if (socket != INVALID_SOCKET) {
      Admit(socket, peer);
    } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      // The connection stays queued and the socket readable: a pause instead of a busy loop.
      orvaDbgLog(TRACE, 1, L"CTCPServer: accept failed (%d), retrying", WSAGetLastError());
      // Polls the wake entry alone, so Stop cuts the pause short; the still readable descriptor
      // then ends the loop at its next poll.
      poll(&entries[1], 1, kAcceptRetryMs);
    }
  }
}

// Runs on the accept thread, the one place that raises clientCount_, so no other admission can
// slip in between the limit check and the count. The raw socket is closed here until a connection
// has taken it over; a connection refused by OnClientConnect is destroyed without OnClientClose.
void CTCPServer::Admit(SOCKET socket, const sockaddr_in& peer) {
  const std::string address = FormatIPv4Address(peer);
  const int port = ntohs(peer.sin_port);
  if (clientCount_.load() >= clientLimit_.load()) {
    orvaDbgLogA(TRACE, 1, "CTCPServer: %d clients already, connection from %s:%d closed", clientLimit_.load(),
                address.c_str(), port);
    closesocket(socket);
    return;
  }
  std::unique_ptr<CClientConnection> connection = CreateConnection(socket, peer);
  if (!connection) {
    closesocket(socket);
    return;
  }
  connection->SetOutgoingLimit(outgoingLimit_.load());
  if (!OnClientConnect(connection.get(), address, port)) return;

  std::lock_guard guard(serverLock_);
  ServingThread* least = nullptr;
  size_t leastCount = 0;
  for (const auto& serving : servingThreads_) {
    std::lock_guard queue(serving->queueLock);
    // A tie goes to the earlier thread: with 2, 1 and 1 clients the second one is chosen.
    if (!least || serving->clients.size() < leastCount) {
      least = serving.get();
      leastCount = serving->clients.size();
    }
  }
  if (!least) return;  // stopping: the connection goes
  std::lock_guard queue(least->queueLock);
  least->clients.push_back(std::move(connection));
  // Counted while the queue lock is still held, so the serving thread cannot count the client down
  // before it was counted up.
  clientCount_.fetch_add(1);
}

void CTCPServer::ServingLoop(ServingThread& serving, CEventHandle& stop) {
  orvaDbgLog(TRACE, 1, L"CTCPServer::ClientServingProc enter");
  while (!stop.Wait(0) && ServeCycle(serving)) {
  }
  orvaDbgLog(TRACE, 1, L"CTCPServer::ClientServingProc leave");
}

// The queue lock is held for the whole cycle, so the client list keeps matching the poll entries:
// entry 0 is the wake descriptor, entry 1 the first client.
bool CTCPServer::ServeCycle(ServingThread& serving) {
  std::lock_guard queue(serving.queueLock);
  std::vector<pollfd> entries{{wake_, POLLIN, 0}};
  for (const auto& client : serving.clients) {
    // POLLOUT is asked for only with bytes queued; an idle socket is usually writable and would
    // make poll return at once, again and again.
    const short events = static_cast<short>(POLLIN | (client->HasOutgoing() ? POLLOUT : 0));
    entries.push_back({client->GetSocket(), events, 0});
  }
  if (poll(entries.data(), entries.size(), kServingCycleMs) < 0) return errno == EINTR;
  if (WakeSignalled(entries[0])) return false;
  size_t entry = 1;
  // The entry index advances even when a client is erased: if the second of three goes, the third
  // is still read from entry 3.
  for (auto client = serving.clients.begin(); client != serving.clients.end(); ++entry) {
    if (Serve(serving, **client, entries[entry].revents)) {
      ++client;
      continue;
    }
    std::unique_ptr<CClientConnection> closing = std::move(*client);
    client = serving.clients.erase(client);
    clientCount_.fetch_sub(1);
    Close(std::move(closing));
  }
  return true;
}

// Hang-ups and errors also lead to Recv, whose status decides; anything but TCP_SHUTDOWN keeps the
// client. The later steps run in each cycle, with or without events, and Flush comes last so that
// bytes queued by OnReceive or OnIdle can go out in the same cycle.
bool CTCPServer::Serve(ServingThread& serving, CClientConnection& client, short events) {
  if (events & (POLLIN | POLLHUP | POLLERR)) {
    int count = 0;
    const TcpStatus status = client.Recv(serving.buffer.data(), static_cast<int>(serving.buffer.size()), &count);
    if (status == TCP_DATA_PRESENT && count > 0) OnReceive(&client, serving.buffer.data(), count);
    if (status == TCP_SHUTDOWN) {
      orvaDbgLog(TRACE, 1, L"CTCPServer::ClientServingProc TCP_SHUTDOWN");
      return false;
    }
  }
  if (client.CheckTimeout() == TCP_SHUTDOWN) {
    orvaDbgLog(TRACE, 1, L"CTCPServer::ClientServingProc next_item TCP_SHUTDOWN");
    return false;
  }
  client.OnIdle();
  if (!client.Flush()) {
    orvaDbgLog(TRACE, 1, L"CTCPServer::ClientServingProc send failed");
    return false;
  }
  return true;
}

// The hook runs before the shutdown, so it still sees the connection with its socket; the object
// is destroyed on return.
void CTCPServer::Close(std::unique_ptr<CClientConnection> client) {
  OnClientClose(client.get());
  client->TCPShutDown();
}

bool CTCPServer::OnClientConnect(CClientConnection* connection, const std::string& address, int port) {
  orvaDbgLogA(TRACE, 1, "CTCPServer::OnClientConnect client %s:%d", address.c_str(), port);
  return connection->OnClientConnect(address, port);
}

bool CTCPServer::OnClientClose(CClientConnection* connection) {
  orvaDbgLog(TRACE, 1, L"CTCPServer::OnClientClose");
  return connection->OnClientClose();
}

bool CTCPServer::OnReceive(CClientConnection* connection, const BYTE* data, int count) {
  orvaDbgLog(TRACE, 1, L"CTCPServer::OnReceive #%x  %d bytes",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(connection)), count);
  return connection->OnReceive(data, count);
}

std::unique_ptr<CClientConnection> CTCPServer::CreateConnection(SOCKET socket, const sockaddr_in& peer) {
  return std::make_unique<CClientConnection>(socket, peer);
}

std::string CTCPServer::FormatIPv4Address(const sockaddr_in& address) {
  // s_addr is in network order, so its bytes in memory are the four parts from left to right on
  // any host.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&address.sin_addr.s_addr);
  char text[16];
  snprintf(text, sizeof(text), "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
  return text;
}

}  // namespace engine
