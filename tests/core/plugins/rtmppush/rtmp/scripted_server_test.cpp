// The scripted RTMP server itself: ffmpeg publishes to it as to a real
// server, and a session that does not end fails the test at the server's
// stop instead of hanging it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "core/plugins/rtmppush/rtmp/rtmp_message.h"
#include "support/scripted_rtmp_server.h"
#include "support/temp_dir.h"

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

// The scripted server is trusted only because a client nobody here wrote
// publishes to it: ffmpeg goes through the publishing sequence and every
// frame arrives with rising times.
TEST(ScriptedRtmpServerPeer, FfmpegPublishesEveryFrameToIt) {
  orvatest::TempDir dir("orva-scripted-peer");
  const auto clip = dir / "clip.flv";
  ASSERT_EQ(orvatest::RunCommand("timeout -k 5 60 ffmpeg -nostdin -v error -f lavfi -i testsrc=size=160x120:rate=25 "
                                 "-t 2 -c:v libx264 -bf 3 -pix_fmt yuv420p -y " + clip.string()),
            0);
  ScriptedRtmpServer server(orvatest::ServePublishing());
  const std::string url = "rtmp://127.0.0.1:" + std::to_string(server.Port()) + "/live/test";
  EXPECT_EQ(orvatest::RunCommand("timeout -k 5 60 ffmpeg -nostdin -v error -i " + clip.string() + " -c copy -f flv " +
                                 url),
            0);
  ASSERT_TRUE(server.WaitForSessionEnd());
  const std::vector<RtmpMessage> received = server.Received();
  const std::vector<std::string> names = orvatest::CommandNames(received);
  EXPECT_NE(std::find(names.begin(), names.end(), "publish"), names.end());
  std::vector<LONGLONG> pictureTimes;  // AVC packets of type 1
  for (const RtmpMessage& video : orvatest::MessagesOfType(received, kRtmpVideo)) {
    if (video.payload.size() > 1 && video.payload[1] == 1) pictureTimes.push_back(video.header.timestamp);
  }
  ASSERT_EQ(pictureTimes.size(), 50u);
  for (std::size_t i = 1; i < pictureTimes.size(); ++i) EXPECT_GT(pictureTimes[i], pictureTimes[i - 1]);
}

}  // namespace
