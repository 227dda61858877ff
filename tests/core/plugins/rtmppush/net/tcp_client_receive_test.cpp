// The receive thread: delivery, a lost connection, reconnect on close, and its end.
#include <gtest/gtest.h>

#include "net_test_support.h"

namespace nettest {
namespace {

TEST(TcpClientReceive, DeliversEveryByteThenReportsTheClosedConnection) {
  const std::vector<BYTE> data = PatternBytes(8u << 20, 21);
  LoopbackServer server(SendAndClose(data));
  RecordingClient client;
  ASSERT_EQ(client.Connect(LoopbackParams(server.Port())), TCP_SUCCESS);
  ASSERT_TRUE(WaitUntil([&] { return client.ClosedConnections() == 1; }, std::chrono::seconds(20)));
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
  ASSERT_TRUE(WaitUntil([&] { return client.ClosedConnections() == 1; }, std::chrono::seconds(10)));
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
  ASSERT_TRUE(WaitUntil([&] { return client->Received().size() == 1; }, std::chrono::seconds(5)));
  const auto start = std::chrono::steady_clock::now();
  client.reset();
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(elapsed, params.receive_timeout_ms + 2000);
}

}  // namespace
}  // namespace nettest
