// The acknowledgement observer through the client's hooks.
#include <gtest/gtest.h>

#include "net_test_support.h"

namespace nettest {
namespace {

// Stands for a pair that reports nothing: one non-zero field, such as an rtt of 1, is enough to
// make it false.
bool AllZero(const PortPairStats& stats) {
  return stats.packetsSent == 0 && stats.packetsReceived == 0 && stats.packetsAcknowledged == 0 && stats.rtt == 0 &&
         stats.payloadSent == 0 && stats.reserved == 0;
}

TEST(TcpSniffer, AcknowledgedBytesGrowToTheBytesSent) {
  ReceivedData received;
  LoopbackServer server(ReadAll(received));
  RecordingClient client;
  ASSERT_EQ(client.Connect(LoopbackParams(server.Port(), 256 * 1024, 1450)), TCP_SUCCESS);
  ASSERT_EQ(client.StartSniffing(), S_OK);
  const int local = client.GetOwnPort();
  client.WatchPortPair(local, server.Port());

  // 4u << 20 is 4194304 bytes, the exact value payloadSent must reach below.
  const std::vector<BYTE> data = PatternBytes(4u << 20, 31);
  ASSERT_EQ(client.Send(data.data(), static_cast<int>(data.size()), true), TCP_DATA_PRESENT);
  PortPairStats stats;
  // The counters are polled because they may lag behind Send. The lambda fills stats by reference,
  // so the checks below use the snapshot that met the condition.
  ASSERT_TRUE(WaitUntil(
      [&] {
        stats = client.GetSnifferStats(local, server.Port());
        return stats.payloadSent == data.size();
      }))
      << stats.payloadSent;
  EXPECT_GT(stats.packetsAcknowledged, 0u);
  EXPECT_GE(stats.packetsSent, stats.packetsAcknowledged);
  EXPECT_GT(stats.packetsReceived, 0u);
  // Loopback: a measured round trip, rounded up to whole milliseconds, of a few ms at most.
  EXPECT_GE(stats.rtt, 1);
  EXPECT_LE(stats.rtt, 10);
  EXPECT_EQ(stats.reserved, 0);

  // Only the watched pair of this connection reports.
  EXPECT_TRUE(AllZero(client.GetSnifferStats(server.Port(), local)));
  // Watching a pair is not enough to get numbers: no connection of this client uses local + 1.
  client.WatchPortPair(local + 1, server.Port());
  EXPECT_TRUE(AllZero(client.GetSnifferStats(local + 1, server.Port())));

  // A second start keeps the running observer and its counters.
  EXPECT_EQ(client.StartSniffing(), S_OK);
  // Nothing was sent since the last reading, so a restarted count would show up here as a smaller
  // value.
  EXPECT_EQ(client.GetSnifferStats(local, server.Port()).payloadSent, data.size());
}

TEST(TcpSniffer, OffWithoutConnectionAndAfterClose) {
  ReceivedData received;
  LoopbackServer server(ReadAll(received));
  RecordingClient client;
  // A negative HRESULT is a failure: there is no connection to observe yet.
  EXPECT_LT(client.StartSniffing(), 0);
  EXPECT_TRUE(AllZero(client.GetSnifferStats(0, server.Port())));

  ASSERT_EQ(client.Connect(LoopbackParams(server.Port())), TCP_SUCCESS);
  const int local = client.GetOwnPort();
  ASSERT_EQ(client.StartSniffing(), S_OK);
  client.WatchPortPair(local, server.Port());
  // Read at once and before any Send, so watching the pair must already yield a non-zero field.
  EXPECT_FALSE(AllZero(client.GetSnifferStats(local, server.Port())));

  client.StopSniffing();
  EXPECT_TRUE(AllZero(client.GetSnifferStats(local, server.Port())));
  // Started and watched again, so that the zeros after Close come from Close and not from the
  // earlier StopSniffing.
  ASSERT_EQ(client.StartSniffing(), S_OK);
  client.WatchPortPair(local, server.Port());
  client.Close();
  EXPECT_TRUE(AllZero(client.GetSnifferStats(local, server.Port())));
}

}  // namespace
}  // namespace nettest
