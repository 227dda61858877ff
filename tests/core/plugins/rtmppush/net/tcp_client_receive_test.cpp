// The receive thread: delivery, a lost connection, reconnect on close, and its end.
#include <gtest/gtest.h>

#include <thread>

#include "common/log_capture.h"
#include "net_test_support.h"

namespace nettest {
namespace {

TEST(TcpClientReceive, DeliversEveryByteThenReportsTheClosedConnection) {
  const std::vector<BYTE> data = PatternBytes(8u << 20, 21);
  LoopbackServer server(SendAndClose(data));
  RecordingClient client;
  ASSERT_EQ(client.Connect(LoopbackParams(server.Port())), TCP_SUCCESS);
  ASSERT_TRUE(WaitUntil([&] { return client.ClosedConnections() == 1; }));
  EXPECT_EQ(client.Received(), data);
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(client.GetSocket(), INVALID_SOCKET);
}

TEST(TcpClientReceive, ReconnectOnCloseConnectsAgainWithTheSameParameters) {
  const std::vector<BYTE> data = PatternBytes(1000, 22);
  LoopbackServer server(SendAndClose(data));
  RecordingClient client;
  client.ReconnectOnNextClose();
  ASSERT_EQ(client.Connect(LoopbackParams(server.Port())), TCP_SUCCESS);
  // The first loss reconnects; the second, without the flag, closes.
  ASSERT_TRUE(WaitUntil([&] { return client.ClosedConnections() == 1; }));
  EXPECT_EQ(server.Accepted(), 2);
  std::vector<BYTE> twice = data;
  twice.insert(twice.end(), data.begin(), data.end());
  EXPECT_EQ(client.Received(), twice);
}

// The receive thread ends within its first stop wait even in the middle of
// receiving on a live connection.
TEST(TcpClientReceive, DestructionWhileConnectedEndsTheThreadsPromptly) {
  LoopbackServer server(HoldWithoutReading({42}));
  auto client = std::make_unique<RecordingClient>();
  TcpConnectParams params = LoopbackParams(server.Port(), 65536, 1450);
  ASSERT_EQ(client->Connect(params), TCP_SUCCESS);
  ASSERT_TRUE(WaitUntil([&] { return client->Received().size() == 1; }));
  const auto start = std::chrono::steady_clock::now();
  client.reset();
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(elapsed, params.receive_timeout_ms + 2000);
}

// What a held OnReceive shares with the test, beyond the client's life.
struct Hold {
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  std::atomic<bool> left{false};
};

// A client whose OnReceive is held, as a reply to the server is while the
// server does not read and the send time-out is long.
class HeldReceiveClient : public CTCPClient {
 public:
  explicit HeldReceiveClient(std::shared_ptr<Hold> hold) : hold_(std::move(hold)) {}
  ~HeldReceiveClient() override { StopReceiving(); }
  void OnReceive(const BYTE*, int, BYTE*) override {
    const std::shared_ptr<Hold> hold = hold_;
    hold->entered = true;
    while (!hold->release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    hold->left = true;
  }

 private:
  std::shared_ptr<Hold> hold_;
};

// A receive thread that outlives its stop time-out is abandoned, never
// killed: the client is freed only once the thread has ended.
TEST(TcpClientReceive, AnAbandonedReceiveThreadEndsBeforeTheClientIsFreed) {
  commontest::LogCapture log(1);
  LoopbackServer server(HoldWithoutReading({42}));
  auto hold = std::make_shared<Hold>();
  auto* client = new HeldReceiveClient(hold);
  ASSERT_EQ(client->Connect(LoopbackParams(server.Port())), TCP_SUCCESS);
  ASSERT_TRUE(WaitUntil([&] { return hold->entered.load(); }));
  std::atomic<bool> freed{false};
  std::atomic<bool> freedAfterTheThreadLeft{false};
  std::thread destroyer([&] {
    delete client;
    freedAfterTheThreadLeft = hold->left.load();
    freed = true;
  });
  // The stop time-out runs out, the thread is abandoned, and the destruction waits for it.
  EXPECT_TRUE(WaitUntil(
      [&] {
        return freed.load() ||
               log.Text().find("waiting for the abandoned receive thread before the client is freed") != std::string::npos;
      }));
  hold->release = true;
  destroyer.join();
  EXPECT_TRUE(freedAfterTheThreadLeft.load());
}

}  // namespace
}  // namespace nettest
