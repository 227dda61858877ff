// The socket wrapper of the remote-control server: its status table, the
// listening socket's binds, and what a socket that failed to bind answers.
#include "engine/remote/tcp_base.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "remote_client.h"
#include "support/temp_dir.h"

namespace remotetest {
namespace {

using engine::CTCPBase;

// A connected pair: a listening wrapper, a client and the accepted socket in a wrapper.
struct ConnectedPair {
  CTCPBase listening;
  std::unique_ptr<Client> client;
  CTCPBase accepted;
  ConnectedPair() {
    EXPECT_EQ(listening.TCPOpenServer("127.0.0.1", 0), TCP_SUCCESS);
    client = std::make_unique<Client>(listening.LocalPort());
    sockaddr_in peer{};
    SOCKET socket = INVALID_SOCKET;
    for (int tries = 0; socket == INVALID_SOCKET && tries < 2000; ++tries) {
      socket = listening.Accept(&peer);
      if (socket == INVALID_SOCKET) usleep(1000);
    }
    accepted.Attach(socket);
  }
};

std::vector<int> g_sendLengths;
// A send that refuses more than 4 bytes as too large for a message.
int SendAtMostFour(SOCKET, const void*, int length) {
  g_sendLengths.push_back(length);
  if (length > 4) {
    errno = EMSGSIZE;
    return SOCKET_ERROR;
  }
  return length;
}

TEST(RemoteTcpBase, StatusTable) {
  const BYTE byte = 1;
  int count = -1;
  EXPECT_EQ(TcpSend(INVALID_SOCKET, &byte, 0, &count), TCP_NOTHING_SENT) << "empty buffer";

  // A message too large on a 7-byte remainder goes as 3 bytes, then 4.
  g_sendLengths.clear();
  const BYTE seven[7] = {1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(TcpSend(3, seven, 7, &count, &SendAtMostFour), TCP_DATA_PRESENT);
  EXPECT_EQ(g_sendLengths, (std::vector<int>{7, 3, 4}));
  EXPECT_EQ(count, 7);

  CTCPBase none;
  EXPECT_EQ(none.Send(&byte, 1), TCP_ERROR) << "no socket";
  EXPECT_EQ(none.Recv(nullptr, 0, &count), TCP_ERROR) << "no socket";

  ConnectedPair pair;
  ASSERT_NE(pair.accepted.GetSocket(), INVALID_SOCKET);
  EXPECT_TRUE(pair.accepted.IsConnected());
  // A blocking socket whose receive time-out runs out.
  winbase::SetSocketNonBlocking(pair.accepted.GetSocket(), false);
  winbase::SetSocketTimeout(pair.accepted.GetSocket(), SO_RCVTIMEO, 20);
  BYTE buffer[16];
  EXPECT_EQ(pair.accepted.Recv(buffer, sizeof(buffer), &count), TCP_TIMEOUT);
  ASSERT_TRUE(pair.client->Send({9, 8}));
  EXPECT_EQ(pair.accepted.Recv(buffer, sizeof(buffer), &count), TCP_DATA_PRESENT);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(pair.accepted.Send(&byte, 1), TCP_DATA_PRESENT);
  pair.client->Close();
  EXPECT_EQ(pair.accepted.Recv(buffer, sizeof(buffer), &count), TCP_SHUTDOWN) << "peer closed";

  pair.accepted.SetSecure(true);
  EXPECT_EQ(pair.accepted.Send(&byte, 1), TCP_SECURE_UNAVAILABLE);
  EXPECT_EQ(pair.accepted.Recv(buffer, sizeof(buffer), &count), TCP_SECURE_UNAVAILABLE);
  pair.accepted.TCPShutDown();
  pair.accepted.TCPShutDown();  // harmless again
  EXPECT_EQ(pair.accepted.GetSocket(), INVALID_SOCKET);
  EXPECT_FALSE(pair.accepted.IsConnected());
}

TEST(RemoteTcpBase, AFailedBindLeavesNoSocket) {
  CTCPBase first;
  ASSERT_EQ(first.TCPOpenServer("127.0.0.1", 0), TCP_SUCCESS);
  const BYTE byte = 1;
  int count = 0;
  for (const std::string& address : {std::string("127.0.0.1"), std::string("not-an-address"), std::string("::1")}) {
    SCOPED_TRACE(address);
    CTCPBase second;
    EXPECT_EQ(second.TCPOpenServer(address, first.LocalPort()), TCP_ERROR);
    EXPECT_EQ(second.GetSocket(), INVALID_SOCKET);
    EXPECT_EQ(second.Send(&byte, 1), TCP_ERROR);
    EXPECT_EQ(second.Recv(nullptr, 0, &count), TCP_ERROR);
  }
}

// The listening sockets `ss -ltn` shows for a server opened on `address`,
// inside a network namespace of its own (so "every interface" reaches nothing).
std::string ListeningInNamespace(const std::string& address, int* port) {
  orvatest::TempDir folder;
  const std::string report = (folder / "ss.txt").string();
  const pid_t child = fork();
  if (child == 0) {
    if (unshare(CLONE_NEWNET) != 0) _exit(2);
    CTCPBase server;
    if (server.TCPOpenServer(address, 0) != TCP_SUCCESS) _exit(3);
    std::ofstream(report + ".port") << server.LocalPort();
    _exit(std::system(("ss -ltnH > " + report).c_str()) == 0 ? 0 : 4);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + std::to_string(status);
  std::ifstream(report + ".port") >> *port;
  std::stringstream text;
  text << std::ifstream(report).rdbuf();
  return text.str();
}

TEST(RemoteTcpBase, OpenServerBindsTheGivenInterface) {
  int port = 0;
  const std::string loopback = ListeningInNamespace("127.0.0.1", &port);
  if (loopback.rfind("child failed", 0) == 0) GTEST_SKIP() << "no network namespace here: " << loopback;
  EXPECT_NE(loopback.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << loopback;
  EXPECT_EQ(loopback.find("0.0.0.0:" + std::to_string(port)), std::string::npos) << loopback;

  const std::string every = ListeningInNamespace("", &port);
  EXPECT_NE(every.find("0.0.0.0:" + std::to_string(port)), std::string::npos) << every;
}

}  // namespace
}  // namespace remotetest
