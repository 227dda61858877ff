/*
 * Runs a loopback TCP server on its own thread and supplies the sessions, byte patterns and hashes
 * that the network tests compare. The accept loop publishes each connection under a lock, runs the
 * session on it and closes it afterwards, so sessions leave the descriptor open when they return.
 * Stopping the server shuts the published connection down, which ends a session blocked on it. A
 * reading session feeds a ReceivedData whose digest exists only after Finish, so tests wait for
 * Finished before they compare hashes.
 */
#include "net_test_support.h"

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nettest {

namespace {

constexpr int kPollMs = 50;

void SendWhole(int connection, const std::vector<BYTE>& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return; without it SIGPIPE would end the test process.
    const ssize_t count = send(connection, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (count <= 0) return;
    sent += static_cast<std::size_t>(count);
  }
}

std::string Hex(const BYTE* digest, std::size_t length) {
  std::string text;
  // The filters passed with new are owned and deleted by the filter they are attached to; `true`
  // pumps all the input through within this statement.
  CryptoPP::ArraySource(digest, length, true, new CryptoPP::HexEncoder(new CryptoPP::StringSink(text)));
  return text;
}

}  // namespace

LoopbackServer::LoopbackServer(Session session, int backlog)
    : shared_(std::make_shared<Shared>(std::move(session), backlog)),
      thread_([shared = shared_](const std::atomic<bool>& stopping) { shared->Run(stopping); }) {}

LoopbackServer::~LoopbackServer() {
  thread_.Stop("the loopback test server", [shared = shared_] { shared->Wake(); });
}

void LoopbackServer::Shared::Run(const std::atomic<bool>& stopping) {
  while (orvatest::WaitReadable(listener.Fd(), stopping, orvatest::kNoTimeout)) {
    const int newConnection = accept(listener.Fd(), nullptr, nullptr);
    if (newConnection < 0) continue;
    accepted.fetch_add(1);
    {
      std::lock_guard<std::mutex> guard(connectionLock);
      connection = newConnection;
    }
    session(newConnection, stopping);
    // Closing and resetting to -1 happen under one lock, so Wake cannot shut down a descriptor
    // number the system has already given to another socket.
    std::lock_guard<std::mutex> guard(connectionLock);
    close(newConnection);
    connection = -1;
  }
}

void LoopbackServer::Shared::Wake() {
  std::lock_guard<std::mutex> guard(connectionLock);
  if (connection >= 0) shutdown(connection, SHUT_RDWR);
}

void ReceivedData::Add(const BYTE* data, std::size_t length) {
  std::lock_guard<std::mutex> guard(lock_);
  // The digest covers only the bytes before the first Finish, while the count goes on growing
  // through later sessions.
  if (!finished_) hash_.Update(data, length);
  count_ += length;
}

void ReceivedData::Finish() {
  std::lock_guard<std::mutex> guard(lock_);
  if (finished_) return;
  BYTE digest[CryptoPP::SHA256::DIGESTSIZE];
  hash_.Final(digest);
  digest_ = Hex(digest, sizeof(digest));
  finished_ = true;
}

bool ReceivedData::Finished() const {
  std::lock_guard<std::mutex> guard(lock_);
  return finished_;
}

std::size_t ReceivedData::Count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return count_;
}

std::string ReceivedData::Sha256() const {
  std::lock_guard<std::mutex> guard(lock_);
  return digest_;
}

// The session keeps a reference, so `received` must outlive the server: declare it first.
LoopbackServer::Session ReadAll(ReceivedData& received) {
  return [&received](int connection, const std::atomic<bool>& stopping) {
    std::vector<BYTE> buffer(65536);
    while (orvatest::WaitReadable(connection, stopping, orvatest::kNoTimeout)) {
      const ssize_t count = recv(connection, buffer.data(), buffer.size(), 0);
      if (count <= 0) break;
      received.Add(buffer.data(), static_cast<std::size_t>(count));
    }
    received.Finish();
  };
}

LoopbackServer::Session HoldWithoutReading(std::vector<BYTE> greeting) {
  return [greeting = std::move(greeting)](int connection, const std::atomic<bool>& stopping) {
    SendWhole(connection, greeting);
    while (!stopping.load()) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  };
}

LoopbackServer::Session CloseAtOnce() {
  // Returning is enough, because Run closes the connection after the session.
  return [](int, const std::atomic<bool>&) {};
}

LoopbackServer::Session SendAndClose(std::vector<BYTE> data) {
  return [data = std::move(data)](int connection, const std::atomic<bool>&) { SendWhole(connection, data); };
}

std::vector<BYTE> PatternBytes(std::size_t count, unsigned seed) {
  std::vector<BYTE> data(count);
  unsigned state = seed * 2654435761u + 1;
  for (auto& byte : data) {
    state = state * 1103515245u + 12345u;
    // Bits 16 to 23 are used because the lowest bits of such a generator repeat after a few steps.
    // With seed 0 the state goes from 1 to 1103527590, and the first byte is 198.
    byte = static_cast<BYTE>(state >> 16);
  }
  return data;
}

std::string Sha256Of(const std::vector<BYTE>& data) {
  BYTE digest[CryptoPP::SHA256::DIGESTSIZE];
  CryptoPP::SHA256().CalculateDigest(digest, data.data(), data.size());
  return Hex(digest, sizeof(digest));
}

TcpConnectParams LoopbackParams(int port, int sendBufferSize, int packetSize) {
  TcpConnectParams params;
  params.server = "127.0.0.1";
  params.port = port;
  params.sleep_delay = 10;
  params.send_buffer_size = sendBufferSize;
  params.send_packet_size = packetSize;
  params.send_timeout_ms = 1000;
  params.receive_timeout_ms = 300;
  params.connect_timeout_s = 5;
  return params;
}

void RecordingClient::OnReceive(const BYTE* data, int length, BYTE* reconnectOnClose) {
  std::lock_guard<std::mutex> guard(lock_);
  received_.insert(received_.end(), data, data + length);
  // The exchange takes the request and clears it in one step, so one call of ReconnectOnNextClose
  // asks for one reconnect.
  if (reconnectNext_.exchange(false)) *reconnectOnClose = 1;
}

void RecordingClient::OnCloseConnection() { closed_.fetch_add(1); }

std::vector<BYTE> RecordingClient::Received() const {
  std::lock_guard<std::mutex> guard(lock_);
  return received_;
}

}  // namespace nettest
