// Connecting: failures, time-outs, the secure refusal and the registry overrides.
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "common/registry_settings.h"
#include "net_test_support.h"
#include "winbase/registry.h"

namespace nettest {
namespace {

using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(TcpClientConnect, RefusedPortFailsAtOnceAndLeavesNoSocket) {
  orvatest::RefusingPort refusing;
  RecordingClient client;
  TcpConnectParams params = LoopbackParams(refusing.Port());
  // The time-out is set to twice the 5000 ms bound checked below, so a refusal that was merely
  // waited out cannot pass.
  params.connect_timeout_s = 10;
  const auto start = Clock::now();
  EXPECT_EQ(client.Connect(params), TCP_CONNECT_FAILED);
  // Refused long before the connect time-out.
  EXPECT_LT(MillisecondsSince(start), 5000);
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(client.GetSocket(), INVALID_SOCKET);
}

TEST(TcpClientConnect, UnansweredConnectTimesOutWithinTheConnectTimeOut) {
  orvatest::FullBacklogListener listener;
  RecordingClient client;
  TcpConnectParams params = LoopbackParams(listener.Port());
  params.connect_timeout_s = 1;
  const auto start = Clock::now();
  EXPECT_EQ(client.Connect(params), TCP_TIMEOUT);
  const long long elapsed = MillisecondsSince(start);
  // The lower bound allows 100 ms of timer inaccuracy below the 1 s time-out; it shows that the
  // connect really waited. The upper bound leaves two seconds for a busy machine.
  EXPECT_GE(elapsed, 900);
  EXPECT_LT(elapsed, 1000 + 2000);
  EXPECT_FALSE(client.IsConnected());
  EXPECT_EQ(client.GetSocket(), INVALID_SOCKET);
}

TEST(TcpClientConnect, SecureConnectionIsRefusedAndClosed) {
  ReceivedData received;
  LoopbackServer server(ReadAll(received));
  RecordingClient client;
  TcpConnectParams params = LoopbackParams(server.Port());
  params.secure = 1;
  EXPECT_EQ(client.Connect(params), TCP_SECURE_UNAVAILABLE);
  EXPECT_FALSE(client.IsConnected());
  // The server sees the connection end; nothing was sent on it.
  EXPECT_TRUE(WaitUntil([&] { return received.Finished(); }));
  EXPECT_EQ(received.Count(), 0u);
}

TEST(TcpClientConnect, FailedConnectLeavesTheClientUsable) {
  ReceivedData received;
  LoopbackServer server(ReadAll(received));
  orvatest::RefusingPort refusing;
  RecordingClient client;
  ASSERT_EQ(client.Connect(LoopbackParams(refusing.Port())), TCP_CONNECT_FAILED);
  ASSERT_EQ(client.Connect(LoopbackParams(server.Port())), TCP_SUCCESS);
  const std::vector<BYTE> data = PatternBytes(5000, 3);
  EXPECT_EQ(client.Send(data.data(), static_cast<int>(data.size()), true), TCP_DATA_PRESENT);
  // The server completes its hash when the connection ends, so the client has to close before the
  // wait for Finished.
  client.Close();
  ASSERT_TRUE(WaitUntil([&] { return received.Finished(); }));
  EXPECT_EQ(received.Sha256(), Sha256Of(data));
}

TEST(TcpClientConnect, ConnectingAgainClosesTheOldConnection) {
  ReceivedData first;
  LoopbackServer server(ReadAll(first));
  RecordingClient client;
  ASSERT_EQ(client.Connect(LoopbackParams(server.Port())), TCP_SUCCESS);
  // The local port identifies the connection: a different one after the second Connect shows that
  // a new socket is in use.
  const int firstPort = client.GetOwnPort();
  ASSERT_EQ(client.Connect(LoopbackParams(server.Port())), TCP_SUCCESS);
  EXPECT_NE(client.GetOwnPort(), firstPort);
  EXPECT_TRUE(WaitUntil([&] { return first.Finished(); }));
  // The server runs one session at a time, so it can accept the second connection only after the
  // first has ended. A count of 2 therefore also confirms that the old connection was closed.
  EXPECT_TRUE(WaitUntil([&] { return server.Accepted() == 2; }));
}

// The new socket takes the old one's place without the client ever counting
// as not connected; a failed replacement keeps the old connection.
TEST(TcpClientConnect, ReplacedConnectionKeepsTheClientConnected) {
  ReceivedData received;
  LoopbackServer server(ReadAll(received));
  orvatest::RefusingPort refusing;
  RecordingClient client;
  ASSERT_EQ(client.Connect(LoopbackParams(server.Port())), TCP_SUCCESS);
  const int firstPort = client.GetOwnPort();
  // The refused attempt comes first, while the original connection is live, so the unchanged port
  // shows that the client still holds the old socket.
  EXPECT_EQ(client.ReplaceConnection("127.0.0.1", refusing.Port(), 5), TCP_CONNECT_FAILED);
  EXPECT_EQ(client.GetOwnPort(), firstPort);
  ASSERT_EQ(client.ReplaceConnection("127.0.0.1", server.Port(), 5), TCP_SUCCESS);
  EXPECT_TRUE(client.IsConnected());
  EXPECT_NE(client.GetOwnPort(), firstPort);
  // The old session's end has already fixed the digest, so the bytes sent below are not compared
  // by hash; the status of the send is what counts.
  EXPECT_TRUE(WaitUntil([&] { return server.Accepted() == 2 && received.Finished(); }));
  const std::vector<BYTE> data = PatternBytes(5000, 4);
  EXPECT_EQ(client.Send(data.data(), static_cast<int>(data.size()), true), TCP_DATA_PRESENT);
  client.Close();
}

TEST(TcpClientConnect, ClosedAfterReceiveOnlyOnceClosed) {
  LoopbackServer server(HoldWithoutReading());
  RecordingClient client;
  ASSERT_EQ(client.Connect(LoopbackParams(server.Port())), TCP_SUCCESS);
  // Checked on a live connection first, so that the true after Close is shown to be a change.
  EXPECT_FALSE(client.IsClosedAfterReceive());
  EXPECT_TRUE(client.Close());
  EXPECT_TRUE(client.IsClosedAfterReceive());
  EXPECT_FALSE(client.IsConnected());
}

// Registry values under the client's key win over the parameters; 0 in either
// place means the built-in default.
class TcpClientRegistry : public ::testing::Test {
 protected:
  static constexpr const wchar_t* kKey = L"SOFTWARE\\orvantis\\TcpClient";
  // Runs after a failed assertion as well, so values written by one test cannot change the
  // settings of clients in later tests.
  void TearDown() override { RegDeleteKeyW(HKEY_CURRENT_USER, kKey); }
};

// One row of inputs and the settings expected on the socket. The registry fields use -1 for a
// missing value because 0 is itself a case to test: a stored zero that selects the default.
struct RegistryCase {
  const char* name;
  int paramNoDelay, paramBuffer, paramSendMs, paramReceiveMs;
  int registryNoDelay, registryBuffer, registrySendMs, registryReceiveMs;  // -1: not set
  bool noDelay;
  int buffer, sendMs, receiveMs;
};

int SocketInt(SOCKET socket, int level, int option) {
  // The -1 stays if getsockopt fails, so a failed query does not pass for an option that is off
  // with value 0.
  int value = -1;
  socklen_t size = sizeof(value);
  getsockopt(socket, level, option, &value, &size);
  return value;
}

// The system keeps at most net.core.wmem_max of a send buffer asked for and
// reports twice what it keeps (its bookkeeping share).
int ReportedSendBufferSize(int requested) {
  // Starting from the requested size means that no cap is applied if the file cannot be opened.
  // For example, 131072 with a limit of 212992 gives 262144, while a limit of 65536 gives 131072.
  int limit = requested;
  std::ifstream("/proc/sys/net/core/wmem_max") >> limit;
  return 2 * std::min(requested, limit);
}

int SocketTimeoutMs(SOCKET socket, int option) {
  timeval time{};
  socklen_t size = sizeof(time);
  getsockopt(socket, SOL_SOCKET, option, &time, &size);
  // The system keeps seconds and microseconds apart: 1500 ms comes back as 1 s and 500000 us,
  // which gives 1000 + 500.
  return static_cast<int>(time.tv_sec * 1000 + time.tv_usec / 1000);
}

TEST_F(TcpClientRegistry, EffectiveSocketSettings) {
  // The rows move from neither source set, to parameters alone, to the registry against differing
  // parameters. In "registry wins" every registry value differs from its parameter, so a setting
  // taken from the wrong place shows up.
  const RegistryCase cases[] = {
      {"defaults", 1, 0, 0, 0, -1, -1, -1, -1, true, 131072, 2000, 1000},
      {"parameters", 0, 65536, 1500, 700, -1, -1, -1, -1, false, 65536, 1500, 700},
      {"registry wins", 1, 65536, 1500, 700, 0, 49152, 900, 1300, false, 49152, 900, 1300},
      {"registry zero is the default", 0, 65536, 1500, 700, 1, 0, 0, 0, true, 131072, 2000, 1000},
      {"negative is the default", 1, -5, -1, -1, -1, -1, -1, -1, true, 131072, 2000, 1000},
  };
  ReceivedData ignored;
  // Reading until the peer closes keeps each connection open while its options are queried; the
  // bytes and the hash do not matter here.
  LoopbackServer server(ReadAll(ignored));
  for (const RegistryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts without the key. Otherwise the zeros stored by the fourth row would still be
    // there for the fifth, which is meant to test negative parameters alone.
    RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
    // The test is >= 0 and not > 0, so that an explicit zero is really written.
    if (c.registryNoDelay >= 0) setRegistryDword(kKey, L"TcpNoDelay", c.registryNoDelay);
    if (c.registryBuffer >= 0) setRegistryDword(kKey, L"TcpBufSize", c.registryBuffer);
    if (c.registrySendMs >= 0) setRegistryDword(kKey, L"SendTimeout", c.registrySendMs);
    if (c.registryReceiveMs >= 0) setRegistryDword(kKey, L"ReceiveTimeout", c.registryReceiveMs);
    TcpConnectParams params = LoopbackParams(server.Port());
    params.no_delay = c.paramNoDelay;
    params.socket_buffer_size = c.paramBuffer;
    params.send_timeout_ms = c.paramSendMs;
    params.receive_timeout_ms = c.paramReceiveMs;

    // A new client for each row, destroyed at the end of the pass. That ends its connection and
    // frees the server, which handles one session at a time, for the next row.
    RecordingClient client;
    ASSERT_EQ(client.Connect(params), TCP_SUCCESS);
    const SOCKET socket = client.GetSocket();
    EXPECT_EQ(SocketInt(socket, IPPROTO_TCP, TCP_NODELAY) != 0, c.noDelay);
    // Both sides use the doubled figure: a 49152 byte buffer is expected to read back as 98304
    // where the system limit allows it.
    EXPECT_EQ(SocketInt(socket, SOL_SOCKET, SO_SNDBUF), ReportedSendBufferSize(c.buffer));
    EXPECT_EQ(SocketTimeoutMs(socket, SO_SNDTIMEO), c.sendMs);
    EXPECT_EQ(SocketTimeoutMs(socket, SO_RCVTIMEO), c.receiveMs);
  }
}

}  // namespace
}  // namespace nettest
