// A live publish through graphrun survives the server going away and coming
// back on the same port; a server gone for good ends the graph with an error
// after the configured attempts. The writer connects through a relay, whose
// port stays the same while the nginx behind it is replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "clip_suite.h"
#include "graphrun_process.h"
#include "loopback_relay.h"
#include "support/nginx_rtmp.h"

namespace e2e {
namespace {

class RtmpReconnectTest : public ClipSuite {
 protected:
  // Long enough to break the connection in the middle of the publish.
  static std::string LongClip() {
    const auto clip = Dir() / "long.mp4";
    if (!std::filesystem::exists(clip)) {
      // Encoded anew: a clip looped with stream copy puts audio frames 20 us
      // apart at each seam, the same millisecond on the wire.
      MakeClip(ClipArguments(9), clip);
    }
    return clip.string();
  }

  static std::string Arguments(int port, const std::string& policy) {
    return "--live --source " + LongClip() + " --sink " + kRtmpWriter +
           " --dest rtmp://127.0.0.1:" + std::to_string(port) + "/live/test " + policy;
  }
};

const std::regex kConnected("EC_ORVA_RTMP_WRITER_STATUS status=0 id=rtmp://127.0.0.1/live\\+\\*\\*\\*\\*");
const std::regex kReconnecting("EC_ORVA_RTMP_WRITER_STATUS status=2 id=rtmp://127.0.0.1/live\\+\\*\\*\\*\\*");
const std::regex kDisconnected("EC_ORVA_RTMP_WRITER_STATUS status=1 id=rtmp://127.0.0.1/live\\+\\*\\*\\*\\*");
const std::regex kStatistics("EC_ORVA_RTMP_WRITER_STATS id=rtmp://127.0.0.1/live\\+\\*\\*\\*\\* .* videoPacketsSent=[1-9]");

TEST_F(RtmpReconnectTest, ServerBackOnTheSamePortGetsTheStreamAgain) {
  auto first = std::make_unique<orvatest::NginxRtmpServer>();
  ASSERT_TRUE(first->Started()) << first->ErrorLog();
  auto relay = std::make_unique<LoopbackRelay>(first->Port(), 0);
  const int port = relay->Port();
  ASSERT_NE(port, 0);

  GraphrunProcess run(Arguments(port, "--reconnect-attempts 20 --reconnect-interval 250"), 60);
  const int streaming = run.WaitForLine(kStatistics, 10000);
  ASSERT_GE(streaming, 0) << run.Output();
  relay.reset();
  first->Stop();
  const int lost = run.WaitForLine(kReconnecting, 10000, streaming);
  ASSERT_GE(lost, 0) << run.Output();

  orvatest::NginxRtmpServer second;
  ASSERT_TRUE(second.Started()) << second.ErrorLog();
  relay = std::make_unique<LoopbackRelay>(second.Port(), 0, port);
  ASSERT_EQ(relay->Port(), port);
  const int back = run.WaitForLine(kConnected, 10000, lost);
  ASSERT_GE(back, 0) << run.Output();
  EXPECT_EQ(run.Wait(), 0) << run.Output();
  second.Stop();

  // After the break the stream starts again at a decodable point, with
  // times that keep increasing.
  const auto recorded = ProbeMedia(second.Recording("test"));
  ASSERT_EQ(recorded.count("video"), 1u) << second.ErrorLog();
  ASSERT_EQ(recorded.count("audio"), 1u) << second.ErrorLog();
  EXPECT_GT(recorded.at("video").frames, 25);
  EXPECT_GT(recorded.at("audio").frames, 25);
  EXPECT_EQ(NotIncreasing(recorded.at("video").decodeTimes), "");
  EXPECT_EQ(NotIncreasing(recorded.at("audio").decodeTimes), "");
  EXPECT_EQ(DecodeErrors(second.Recording("test")), "");
}

TEST_F(RtmpReconnectTest, ServerGoneForGoodEndsTheGraphAfterTheAttempts) {
  orvatest::NginxRtmpServer server;
  ASSERT_TRUE(server.Started()) << server.ErrorLog();
  GraphrunProcess run(Arguments(server.Port(), "--reconnect-attempts 3 --reconnect-interval 200"), 60);
  ASSERT_GE(run.WaitForLine(kStatistics, 10000), 0) << run.Output();
  server.Stop();

  EXPECT_EQ(run.Wait(), 1) << run.Output();
  const std::vector<std::string> lines = run.Lines();
  const std::vector<int> statuses = StatusValues(lines);
  // Connected, lost (2), then 2 after each failed attempt but the last, then 1.
  ASSERT_FALSE(statuses.empty());
  const auto lostAt = std::find(statuses.begin(), statuses.end(), 2);
  ASSERT_NE(lostAt, statuses.end()) << run.Output();
  EXPECT_EQ(std::count(lostAt, statuses.end(), 0), 0) << run.Output();
  EXPECT_NE(std::find(lostAt, statuses.end(), 1), statuses.end()) << run.Output();
  EXPECT_NE(run.Output().find("EC_ERRORABORT"), std::string::npos) << run.Output();
}

}  // namespace
}  // namespace e2e
