// Sending: buffered and direct delivery, the held-back partial packet,
// flushing, and the send time-out against a server that never reads.
#include <gtest/gtest.h>

#include "common/log_capture.h"
#include "net_test_support.h"

namespace nettest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBufferSize = 256 * 1024;
constexpr int kPacketSize = 1450;

// A buffered send answers the status of the last socket send, which is
// TCP_SUCCESS until the send thread has sent anything.
bool SendWorked(TcpStatus status) { return status == TCP_SUCCESS || status == TCP_DATA_PRESENT; }

// Sends `data` in pieces of varying sizes (some larger than the send buffer),
// then blocks until everything left; false at the first failed send.
bool SendInVaryingPieces(CTCPClient& client, const std::vector<BYTE>& data) {
  static const int kPieces[] = {1000, kPacketSize, 70000, 300000, 5, 4096};
  std::size_t offset = 0;
  for (std::size_t turn = 0; offset < data.size(); ++turn) {
    const int piece = static_cast<int>(std::min<std::size_t>(kPieces[turn % std::size(kPieces)], data.size() - offset));
    if (!SendWorked(client.Send(data.data() + offset, piece, false))) return false;
    offset += static_cast<std::size_t>(piece);
  }
  // Nothing more to send: buffered, it waits until the buffer is empty.
  const TcpStatus last = client.Send(data.data(), 0, true);
  return last == TCP_DATA_PRESENT || last == TCP_NOTHING_SENT;
}

// Connects, sends, closes; checks that the server got exactly `data`.
void ExpectDelivered(int bufferSize, int packetSize, const std::vector<BYTE>& data) {
  ReceivedData received;
  LoopbackServer server(ReadAll(received));
  RecordingClient client;
  ASSERT_EQ(client.Connect(LoopbackParams(server.Port(), bufferSize, packetSize)), TCP_SUCCESS);
  ASSERT_TRUE(SendInVaryingPieces(client, data));
  EXPECT_EQ(client.GetSendBufferFillness(), 0);
  EXPECT_EQ(client.GetBytesSent(), data.size());
  client.Close();
  ASSERT_TRUE(WaitUntil([&] { return received.Finished(); }));
  EXPECT_EQ(received.Count(), data.size());
  EXPECT_EQ(received.Sha256(), Sha256Of(data));
}

TEST(TcpClientSend, BufferedClientDelivers64MiBIntact) {
  ExpectDelivered(kBufferSize, kPacketSize, PatternBytes(64u << 20, 11));
}

TEST(TcpClientSend, WithoutBufferingEverySendGoesStraightOut) {
  struct Case {
    int bufferSize, packetSize;
  } const cases[] = {{0, 0}, {kBufferSize, 0}, {0, kPacketSize}, {kPacketSize, kPacketSize}, {1000, kPacketSize}};
  const std::vector<BYTE> data = PatternBytes(4u << 20, 12);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bufferSize << "/" << c.packetSize);
    commontest::LogCapture log(1);
    ExpectDelivered(c.bufferSize, c.packetSize, data);
    EXPECT_NE(log.Text().find("CTCPClient::Connect Warning: buffered send is disabled"), std::string::npos);
  }
}

// A partial packet waits for more data only briefly: a paused source must
// not keep the end of its last frame, nor a reply to the server, back.
TEST(TcpClientSend, APartialPacketLeavesWhenNoMoreDataComes) {
  ReceivedData received;
  LoopbackServer server(ReadAll(received));
  RecordingClient client;
  ASSERT_EQ(client.Connect(LoopbackParams(server.Port(), 65536, kPacketSize)), TCP_SUCCESS);
  const std::vector<BYTE> data = PatternBytes(1400, 13);
  client.SendBuffered(data.data(), 1400);
  EXPECT_TRUE(WaitUntil([&] { return received.Count() == 1400u; }));
  EXPECT_TRUE(WaitUntil([&] { return client.GetSendBufferFillness() == 0; }));
  client.Close();
  ASSERT_TRUE(WaitUntil([&] { return received.Finished(); }));
  EXPECT_EQ(received.Sha256(), Sha256Of(data));
}

// Appending alone wakes the send thread: whole packets leave without a Send
// asking for them.
TEST(TcpClientSend, WholePacketsLeaveOnTheirOwn) {
  ReceivedData received;
  LoopbackServer server(ReadAll(received));
  RecordingClient client;
  ASSERT_EQ(client.Connect(LoopbackParams(server.Port(), 65536, kPacketSize)), TCP_SUCCESS);
  const std::vector<BYTE> data = PatternBytes(3 * kPacketSize, 17);
  const int partial = kPacketSize / 2;
  client.SendBuffered(data.data(), 2 * kPacketSize + partial);
  EXPECT_TRUE(WaitUntil([&] { return received.Count() == 2u * kPacketSize; }));
  EXPECT_EQ(client.Send(data.data() + 2 * kPacketSize + partial, kPacketSize - partial, true), TCP_DATA_PRESENT);
  client.Close();
  ASSERT_TRUE(WaitUntil([&] { return received.Finished(); }));
  EXPECT_EQ(received.Sha256(), Sha256Of(data));
}

// SendBufferedNow puts on the wire at once what the socket takes and leaves
// the rest to the send thread: against a server that does not read yet it
// never waits (the send time-out is never met), and once the server reads,
// everything arrives in order, mixed with SendBuffered.
TEST(TcpClientSend, SendBufferedNowNeverWaitsForTheNetworkAndKeepsTheOrder) {
  static const int kPieces[] = {1000, kPacketSize, 70000, 300000, 5, 4096};
  const std::vector<BYTE> data = PatternBytes(24u << 20, 19);
  ReceivedData received;
  std::atomic<bool> read{false};
  LoopbackServer server([&](int connection, const std::atomic<bool>& stopping) {
    while (!read.load() && !stopping.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ReadAll(received)(connection, stopping);
  });
  RecordingClient client;
  TcpConnectParams params = LoopbackParams(server.Port(), 32 << 20, kPacketSize);
  params.send_timeout_ms = 60000;
  ASSERT_EQ(client.Connect(params), TCP_SUCCESS);
  std::size_t offset = 0;
  for (std::size_t turn = 0; offset < data.size(); ++turn) {
    const int piece = static_cast<int>(std::min<std::size_t>(kPieces[turn % std::size(kPieces)], data.size() - offset));
    const TcpStatus status = turn % 3 == 2 ? client.SendBuffered(data.data() + offset, piece)
                                           : client.SendBufferedNow(data.data() + offset, piece);
    ASSERT_TRUE(SendWorked(status)) << status;
    offset += static_cast<std::size_t>(piece);
  }
  EXPECT_GT(client.GetSendBufferFillness(), 0);  // the socket took only part of it
  EXPECT_FALSE(client.IsSendTimedOut());
  read = true;
  const TcpStatus last = client.Send(data.data(), 0, true);
  EXPECT_TRUE(last == TCP_DATA_PRESENT || last == TCP_NOTHING_SENT) << last;
  EXPECT_EQ(client.GetBytesSent(), data.size());
  client.Close();
  ASSERT_TRUE(WaitUntil([&] { return received.Finished(); }));
  EXPECT_EQ(received.Count(), data.size());
  EXPECT_EQ(received.Sha256(), Sha256Of(data));
}

TEST(TcpClientSend, FlushDiscardsWhatIsBuffered) {
  ReceivedData received;
  LoopbackServer server(ReadAll(received));
  RecordingClient client;
  ASSERT_EQ(client.Connect(LoopbackParams(server.Port(), 65536, kPacketSize)), TCP_SUCCESS);
  const std::vector<BYTE> discarded = PatternBytes(1400, 14);
  const std::vector<BYTE> kept = PatternBytes(10, 15);
  client.SendBuffered(discarded.data(), static_cast<int>(discarded.size()));
  client.FlushSendBuffer();
  EXPECT_EQ(client.GetSendBufferFillness(), 0);
  EXPECT_EQ(client.Send(kept.data(), static_cast<int>(kept.size()), true), TCP_DATA_PRESENT);
  client.Close();
  ASSERT_TRUE(WaitUntil([&] { return received.Finished(); }));
  EXPECT_EQ(received.Sha256(), Sha256Of(kept));
}

// A server that never reads: once the system's buffers are full a send runs
// into the send time-out; the next receive time-out then closes the
// connection, and a new Connect clears the flag.
TEST(TcpClientSend, NeverReadingServerTimesTheSendOut) {
  constexpr int kSendTimeoutMs = 200;
  struct Case {
    int bufferSize, packetSize;
  } const cases[] = {{kBufferSize, kPacketSize}, {0, 0}};
  const std::vector<BYTE> piece = PatternBytes(64 * 1024, 16);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bufferSize << "/" << c.packetSize);
    LoopbackServer server(HoldWithoutReading());
    RecordingClient client;
    TcpConnectParams params = LoopbackParams(server.Port(), c.bufferSize, c.packetSize);
    params.send_timeout_ms = kSendTimeoutMs;
    ASSERT_EQ(client.Connect(params), TCP_SUCCESS);

    const auto start = Clock::now();
    TcpStatus status = TCP_DATA_PRESENT;
    for (int turn = 0; turn < 4096 && SendWorked(status); ++turn) {
      status = client.Send(piece.data(), static_cast<int>(piece.size()), false);
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(status, TCP_TIMEOUT);
    EXPECT_TRUE(client.IsSendTimedOut());
    EXPECT_LT(elapsed, kSendTimeoutMs + 3000);

    EXPECT_TRUE(WaitUntil([&] { return !client.IsConnected(); }));
    EXPECT_EQ(client.ClosedConnections(), 1);
    ASSERT_EQ(client.Connect(params), TCP_SUCCESS);
    EXPECT_FALSE(client.IsSendTimedOut());
  }
}

// A send that times out part way counts what went out: the statistics
// measure the link, and what is on the wire is never sent again.
TEST(TcpClientSend, ASendTimedOutPartWayCountsWhatWentOut) {
  struct Case {
    int bufferSize, packetSize;
  } const cases[] = {{0, 0}, {kBufferSize, kPacketSize}};
  const std::vector<BYTE> data = PatternBytes(32u << 20, 18);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bufferSize << "/" << c.packetSize);
    ReceivedData received;
    std::atomic<bool> read{false};
    LoopbackServer server([&](int connection, const std::atomic<bool>& stopping) {
      while (!read.load() && !stopping.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ReadAll(received)(connection, stopping);
    });
    RecordingClient client;
    TcpConnectParams params = LoopbackParams(server.Port(), c.bufferSize, c.packetSize);
    params.send_timeout_ms = 500;
    ASSERT_EQ(client.Connect(params), TCP_SUCCESS);
    EXPECT_EQ(client.Send(data.data(), static_cast<int>(data.size()), true), TCP_TIMEOUT);
    client.Close();
    const ULONGLONG counted = client.GetBytesSent();
    EXPECT_GT(counted, 0u);
    read = true;
    ASSERT_TRUE(WaitUntil([&] { return received.Finished(); }));
    EXPECT_EQ(received.Count(), counted);
  }
}

// The receive thread closes a lost connection while another thread holds the
// socket lock, as the RTMP client's senders do: the send thread ends before
// Close reaches that lock. A blocking send made then must end, not wait for
// a thread that has gone (nor for the send time-out, here far off).
TEST(TcpClientSend, ABlockingSendEndsOnceTheSendThreadHasEnded) {
  commontest::LogCapture log(3);
  std::atomic<bool> closeNow{false};
  LoopbackServer server([&](int, const std::atomic<bool>& stopping) {
    while (!closeNow.load() && !stopping.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  RecordingClient client;
  TcpConnectParams params = LoopbackParams(server.Port(), 65536, kPacketSize);
  params.send_timeout_ms = 600000;
  ASSERT_EQ(client.Connect(params), TCP_SUCCESS);
  const std::vector<BYTE> data = PatternBytes(1537, 20);
  std::atomic<bool> returned{false};
  std::thread sender;
  {
    COwnedLockGuard held(client.GetSocketLock());
    closeNow = true;
    ASSERT_TRUE(WaitUntil([&] { return log.Text().find("CTCPClient::send thread exit") != std::string::npos; }));
    sender = std::thread([&] {
      client.Send(data.data(), static_cast<int>(data.size()), true);
      returned = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return returned.load(); })) << "the send waited for the ended send thread";
  }
  sender.join();
  EXPECT_TRUE(WaitUntil([&] { return !client.IsConnected(); }));
}

TEST(TcpClientSend, LostConnectionFailsTheBufferedSend) {
  LoopbackServer server(CloseAtOnce());
  RecordingClient client;
  ASSERT_EQ(client.Connect(LoopbackParams(server.Port(), 65536, kPacketSize)), TCP_SUCCESS);
  const std::vector<BYTE> piece = PatternBytes(8192, 17);
  TcpStatus status = TCP_DATA_PRESENT;
  for (int turn = 0; turn < 500 && SendWorked(status); ++turn) {
    status = client.Send(piece.data(), static_cast<int>(piece.size()), true);
    if (SendWorked(status)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The send that meets the reset says TCP_SHUTDOWN; when the receive thread
  // saw the close first and closed the socket, the next send has no socket
  // and says TCP_ERROR. Either way the data is refused.
  EXPECT_TRUE(status == TCP_SHUTDOWN || status == TCP_ERROR) << "status " << status;
}

}  // namespace
}  // namespace nettest
