// The socket base on its own: no receive or send thread races the checks.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include "core/plugins/rtmppush/net/tcp_base.h"
#include "net_test_support.h"

namespace nettest {
namespace {

// A connected base, or a failed test.
void ConnectBase(CTCPBase& base, int port) {
  // The ASSERT macros return from the enclosing function on failure, which is why this helper
  // returns void. The order matters too: the socket has to exist before it can connect.
  ASSERT_EQ(base.CreateSocket(), TCP_SUCCESS);
  ASSERT_EQ(base.ConnectWithTimeout("127.0.0.1", port, 5, false), TCP_SUCCESS);
  ASSERT_TRUE(base.IsConnected());
}

TEST(TcpBase, EmptySendSendsNothing) {
  const BYTE byte = 0;
  int sent = -1;
  // The invalid socket shows that a length of zero is answered before the socket matters. Starting
  // `sent` at -1 proves that the call wrote the 0.
  EXPECT_EQ(TcpSend(INVALID_SOCKET, &byte, 0, &sent), TCP_NOTHING_SENT);
  EXPECT_EQ(sent, 0);
}

TEST(TcpBase, WithoutSocketReceiveFailsAndSettersReportIt) {
  CTCPBase base;
  BYTE buffer[16];
  int received = -1;
  EXPECT_EQ(base.Recv(buffer, sizeof(buffer), &received), TCP_ERROR);
  EXPECT_EQ(received, 0);
  EXPECT_EQ(base.Send(buffer, sizeof(buffer)), TCP_ERROR);
  // Without a socket the setters answer 1, which keeps this case apart from 0 for success and -2
  // for no stored value.
  EXPECT_EQ(base.SetReceiveTimeout(500), 1);
  EXPECT_EQ(base.SetSendTimeout(500), 1);
  EXPECT_EQ(base.GetOwnPort(), -1);
}

TEST(TcpBase, TimeOutSetterWithNothingStoredAnswersMinusTwo) {
  CTCPBase base;
  ASSERT_EQ(base.CreateSocket(), TCP_SUCCESS);
  EXPECT_EQ(base.SetReceiveTimeout(0), -2);
  EXPECT_EQ(base.SetSendTimeout(0), -2);
  EXPECT_EQ(base.SetReceiveTimeout(250), 0);
  // Zero keeps the stored value and applies it again.
  EXPECT_EQ(base.SetReceiveTimeout(0), 0);
}

TEST(TcpBase, SendsAndReceivesAndKnowsItsOwnPort) {
  const std::vector<BYTE> reply = PatternBytes(3000, 1);
  LoopbackServer server(SendAndClose(reply));
  CTCPBase base;
  ConnectBase(base, server.Port());
  EXPECT_GT(base.GetOwnPort(), 0);

  std::vector<BYTE> received;
  BYTE buffer[1024];
  // TCP keeps no message borders: 3000 bytes through a 1024-byte buffer need at least three
  // receives and may take more. The limit of 100 passes keeps a fault from looping forever.
  for (int pass = 0; pass < 100 && received.size() < reply.size(); ++pass) {
    int count = 0;
    ASSERT_EQ(base.Recv(buffer, sizeof(buffer), &count), TCP_DATA_PRESENT);
    received.insert(received.end(), buffer, buffer + count);
  }
  EXPECT_EQ(received, reply);
  // The server closed after its reply: the next receive reports the closed connection.
  int count = -1;
  EXPECT_EQ(base.Recv(buffer, sizeof(buffer), &count), TCP_SHUTDOWN);
  EXPECT_EQ(count, 0);
}

TEST(TcpBase, ReceiveTimeOutIsReported) {
  // With no greeting the server sends nothing and keeps the connection open, so only the 100 ms
  // time-out can end the receive.
  LoopbackServer server(HoldWithoutReading());
  CTCPBase base;
  ConnectBase(base, server.Port());
  ASSERT_EQ(base.SetReceiveTimeout(100), 0);
  BYTE buffer[16];
  int count = -1;
  EXPECT_EQ(base.Recv(buffer, sizeof(buffer), &count), TCP_TIMEOUT);
  EXPECT_EQ(count, 0);
}

TEST(TcpBase, SendToClosedPeerEndsInShutdown) {
  LoopbackServer server(CloseAtOnce());
  CTCPBase base;
  ConnectBase(base, server.Port());
  const std::vector<BYTE> data = PatternBytes(1000, 2);
  // The first sends may still be taken by the system; the peer's reset ends them.
  TcpStatus status = TCP_DATA_PRESENT;
  // The pauses add up to at most 200 * 5 ms, one second, for the reset to arrive. Any status other
  // than TCP_DATA_PRESENT ends the loop and is judged below.
  for (int attempt = 0; attempt < 200 && status == TCP_DATA_PRESENT; ++attempt) {
    status = base.Send(data.data(), static_cast<int>(data.size()));
    if (status == TCP_DATA_PRESENT) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(status, TCP_SHUTDOWN);
}

TEST(TcpBase, SecureConnectionIsMadeButNotConnected) {
  ReceivedData received;
  // A listening server is needed here: with a refused port the connect would fail before the
  // secure step could be the reason.
  LoopbackServer server(ReadAll(received));
  CTCPBase base;
  ASSERT_EQ(base.CreateSocket(), TCP_SUCCESS);
  EXPECT_EQ(base.ConnectWithTimeout("127.0.0.1", server.Port(), 5, true), TCP_SECURE_UNAVAILABLE);
  EXPECT_FALSE(base.IsConnected());
}

TEST(TcpBase, ShutDownLeavesNoSocketAndCanBeRepeated) {
  LoopbackServer server(HoldWithoutReading());
  CTCPBase base;
  ConnectBase(base, server.Port());
  EXPECT_EQ(base.TCPShutDown(), 0);
  EXPECT_FALSE(base.IsConnected());
  EXPECT_EQ(base.GetSocket(), INVALID_SOCKET);
  // The second call finds no socket left and still has to answer 0.
  EXPECT_EQ(base.TCPShutDown(), 0);
}

TEST(TcpBase, NagleSwitchesNoDelay) {
  LoopbackServer server(HoldWithoutReading());
  CTCPBase base;
  ConnectBase(base, server.Port());
  // Both directions are checked, so a setter that does nothing fails one of the passes. A failed
  // getsockopt would leave -1, which counts as no delay and fails the pass with Nagle on.
  for (bool nagle : {false, true}) {
    ASSERT_EQ(base.SetNagle(nagle), TCP_SUCCESS);
    int noDelay = -1;
    socklen_t size = sizeof(noDelay);
    getsockopt(base.GetSocket(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &size);
    EXPECT_EQ(noDelay != 0, !nagle);
  }
}

}  // namespace
}  // namespace nettest
