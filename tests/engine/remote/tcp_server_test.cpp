// The TCP server: spreading clients over serving threads, closing clients,
// Stop and Start again, the client limit and the outgoing limit.
#include "engine/remote/tcp_server.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "remote_client.h"
#include "support/wait_until.h"

namespace remotetest {
namespace {

using orvatest::WaitUntil;

// What the test server's connections saw, by connection number.
struct Record {
  // Serving threads fill the maps while the test's thread reads them. The mutex is not recursive,
  // so code that already holds it must read the maps directly instead of calling ServedCount or
  // Closes.
  std::mutex lock;
  std::map<int, std::thread::id> servedBy;
  std::map<int, int> closes;
  std::map<int, std::vector<std::uint8_t>> received;
  // Entries are not erased when a client closes, so this is a running total of connections that
  // have been idle at least once, not the number still open.
  int ServedCount() {
    std::lock_guard guard(lock);
    return static_cast<int>(servedBy.size());
  }
  // Indexing inserts a zero for a number not seen yet, so an unclosed connection answers 0, and
  // even this read changes the map and needs the lock.
  int Closes(int number) {
    std::lock_guard guard(lock);
    return closes[number];
  }
};

class RecordingConnection : public engine::CClientConnection {
 public:
  RecordingConnection(SOCKET socket, const sockaddr_in& peer, int number, Record& record)
      : CClientConnection(socket, peer), number_(number), record_(record) {}
  bool OnReceive(const BYTE* data, int count) override {
    std::lock_guard guard(record_.lock);
    record_.received[number_].insert(record_.received[number_].end(), data, data + count);
    // An echo, queued like every send.
    Send(data, count);
    return true;
  }
  bool OnClientClose() override {
    std::lock_guard guard(record_.lock);
    ++record_.closes[number_];
    return true;
  }
  // The first idle call marks the connection as served. emplace leaves an existing entry alone, so
  // the thread recorded is the one that served it first.
  void OnIdle() override {
    std::lock_guard guard(record_.lock);
    record_.servedBy.emplace(number_, std::this_thread::get_id());
  }

 private:
  int number_;
  // Belongs to the RecordingServer that made the connection, so it must not be used after that
  // server is gone.
  Record& record_;
};

class RecordingServer : public engine::CTCPServer {
 public:
  Record record;

 protected:
  // Numbers follow the order of creation and carry on over Stop and Start: if the first run made
  // only connection 0, the next run begins with 1.
  std::unique_ptr<engine::CClientConnection> CreateConnection(SOCKET socket, const sockaddr_in& peer) override {
    return std::make_unique<RecordingConnection>(socket, peer, next_++, record);
  }

 private:
  int next_ = 0;
};

TEST(RemoteTcpServer, ClientsGoToTheLeastBusyThreadInTurn) {
  auto server = std::make_shared<RecordingServer>();
  ASSERT_TRUE(server->Start("127.0.0.1", 0, 2));
  std::vector<std::unique_ptr<Client>> clients;
  for (int number = 0; number < 3; ++number) {
    clients.push_back(std::make_unique<Client>(server->Port()));
    // Each client must be in service before the next connects, or the thread loads would not be
    // settled. With two threads, clients 0 and 1 take one each, and the tie sends client 2 back to
    // the first.
    ASSERT_TRUE(WaitUntil([&] { return server->record.ServedCount() == number + 1; }));
  }
  std::lock_guard guard(server->record.lock);
  EXPECT_EQ(server->record.servedBy[0], server->record.servedBy[2]);
  EXPECT_NE(server->record.servedBy[0], server->record.servedBy[1]);
}

TEST(RemoteTcpServer, AClosingClientIsRemovedOnceAndOthersStayServed) {
  auto server = std::make_shared<RecordingServer>();
  ASSERT_TRUE(server->Start("127.0.0.1", 0, 1));
  Client leaving(server->Port());
  Client staying(server->Port());
  // Both must be served before one leaves. The checks below count on `leaving`, which connected
  // first, being number 0 and `staying` number 1.
  ASSERT_TRUE(WaitUntil([&] { return server->record.ServedCount() == 2; }));
  leaving.Close();
  ASSERT_TRUE(WaitUntil([&] { return server->record.Closes(0) == 1; }));
  ASSERT_TRUE(staying.Send({1, 2, 3}));
  // The echo may arrive in pieces, so each round reads a little more until all three bytes have
  // been collected.
  ASSERT_TRUE(WaitUntil([&] {
    staying.Read(10);
    return staying.Received().size() == 3;
  }));
  EXPECT_TRUE(server->Stop());
  // Still 1 after Stop: a client that left earlier is not told of its close a second time, while
  // the one still connected gets its single call.
  EXPECT_EQ(server->record.Closes(0), 1);
  EXPECT_EQ(server->record.Closes(1), 1);
  EXPECT_FALSE(staying.Read(1000)) << "the server closed the connection";
}

TEST(RemoteTcpServer, StopAndStartAgain) {
  auto server = std::make_shared<RecordingServer>();
  EXPECT_TRUE(server->Stop()) << "without Start";
  EXPECT_EQ(server->Port(), -1);
  ASSERT_TRUE(server->Start("127.0.0.1", 0, 1));
  EXPECT_TRUE(server->Start("127.0.0.1", 0, 1)) << "a running server is not started twice";
  {
    // The client stays open until the end of this block, so the close counted after Stop comes
    // from the server and not from the client leaving.
    Client client(server->Port());
    ASSERT_TRUE(WaitUntil([&] { return server->record.ServedCount() == 1; }));
    EXPECT_TRUE(server->Stop());
    EXPECT_EQ(server->record.Closes(0), 1);
  }
  server->SetClientLimit(1);
  ASSERT_TRUE(server->Start("127.0.0.1", 0, 1)) << "a second Start";
  Client again(server->Port());  // the client Stop closed left its place
  ASSERT_TRUE(again.Send({7}));
  ASSERT_TRUE(WaitUntil([&] {
    again.Read(10);
    return again.Received().size() == 1;
  }));
  EXPECT_TRUE(server->Stop());

  // A port another socket listens on: Start fails and starts nothing.
  auto first = std::make_shared<RecordingServer>();
  ASSERT_TRUE(first->Start("127.0.0.1", 0, 1));
  auto second = std::make_shared<RecordingServer>();
  EXPECT_FALSE(second->Start("127.0.0.1", first->Port(), 1));
  EXPECT_FALSE(second->IsRunning());
  EXPECT_FALSE(std::make_shared<RecordingServer>()->Start("127.0.0.1", 0, 0)) << "no serving thread";
}

TEST(RemoteTcpServer, AClientBeyondTheLimitIsClosedAtOnce) {
  auto server = std::make_shared<RecordingServer>();
  ASSERT_TRUE(server->Start("127.0.0.1", 0, 1));
  std::vector<std::unique_ptr<Client>> clients;
  for (int number = 0; number < engine::kDefaultClientLimit; ++number) {
    clients.push_back(std::make_unique<Client>(server->Port()));
  }
  // The limit must be filled by clients already in service before one more connects, otherwise the
  // refusal below could fall on a different client.
  ASSERT_TRUE(WaitUntil([&] { return server->record.ServedCount() == engine::kDefaultClientLimit; }));
  Client ninth(server->Port());
  bool open = true;
  // Read answers true while the connection stands, even with nothing received, so the wait ends at
  // the first false.
  ASSERT_TRUE(WaitUntil([&] { return !(open = ninth.Read(10)); })) << "the ninth client is closed";
  // A place freed is taken again.
  clients[0]->Close();
  // The tenth client connects only after the close is recorded. The count waited for next is one
  // above the limit because the record keeps the client that left.
  ASSERT_TRUE(WaitUntil([&] { return server->record.Closes(0) == 1; }));
  Client tenth(server->Port());
  ASSERT_TRUE(WaitUntil([&] { return server->record.ServedCount() == engine::kDefaultClientLimit + 1; }));
}

TEST(RemoteTcpServer, AClientThatNeverReadsIsClosedWhenItsQueueWouldOverflow) {
  auto server = std::make_shared<RecordingServer>();
  server->SetOutgoingLimit(4096);
  ASSERT_TRUE(server->Start("127.0.0.1", 0, 1));
  Client reader(server->Port());
  Client stuck(server->Port());
  ASSERT_TRUE(WaitUntil([&] { return server->record.ServedCount() == 2; }));
  // The echo of what `stuck` sends fills its socket's buffers, then its queue.
  const std::vector<std::uint8_t> block(16384, 0x55);
  // Every round sends another 16384 bytes, four times the outgoing limit. A failed send can come
  // before the close is recorded, hence the separate wait that follows.
  ASSERT_TRUE(WaitUntil([&] { return !stuck.Send(block) || server->record.Closes(1) == 1; }));
  ASSERT_TRUE(WaitUntil([&] { return server->record.Closes(1) == 1; }));
  // Both clients share the single serving thread, so this echo also shows that the stuck client
  // did not block it.
  ASSERT_TRUE(reader.Send({1}));
  ASSERT_TRUE(WaitUntil([&] {
    reader.Read(10);
    return reader.Received().size() == 1;
  })) << "the other client is still served";
}

}  // namespace
}  // namespace remotetest
