// The scripted RTMP server itself: a session that does not end fails the
// test at the server's stop instead of hanging it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "support/scripted_rtmp_server.h"

namespace {

using orvatest::RtmpServerConnection;
using orvatest::ScriptedRtmpServer;

TEST(ScriptedRtmpServerStop, ASessionThatNeverEndsFailsTheTestInsteadOfHanging) {
  // The session ignores the server's stop until the test lets it go.
  auto release = std::make_shared<std::atomic<bool>>(false);
  orvatest::ScriptedServerOptions options;
  options.stopDeadline = std::chrono::milliseconds(300);
  auto server = std::make_unique<ScriptedRtmpServer>(
      [release](RtmpServerConnection&) {
        while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      },
      options);
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = orvatest::LoopbackAddress(server->Port());
  ASSERT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_TRUE(orvatest::WaitUntil([&] { return server->Accepted() == 1; }));

  EXPECT_NONFATAL_FAILURE(server.reset(), "the scripted RTMP server did not stop within 300 ms");
  release->store(true);
  close(client);
}

}  // namespace
