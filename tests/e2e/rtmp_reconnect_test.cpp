// A live publish through graphrun survives the server going away and coming
// back on the same port; a server gone for good ends the graph with an error
// after the configured attempts. The writer connects through a relay, whose
// port stays the same while the nginx behind it is replaced. While nginx is
// down the relay accepts every connection and closes it at once, as a TCP
// load balancer in front of a server that is down does.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "clip_suite.h"
#include "core/plugins/rtmppush/sink/rtmp_sink_events.h"
#include "graphrun_process.h"
#include "loopback_relay.h"
#include "support/nginx_rtmp.h"
#include "support/wait_until.h"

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

  // Long enough for a 20 s outage in the middle.
  static std::string OutageClip() {
    const auto clip = Dir() / "outage.mp4";
    if (!std::filesystem::exists(clip)) MakeClip(ClipArguments(40), clip);
    return clip.string();
  }

  static std::string Arguments(int port, const std::string& policy, const std::string& clip = LongClip()) {
    return "--live --source " + clip + " --sink " + kRtmpWriter + " --dest rtmp://127.0.0.1:" + std::to_string(port) +
           "/live/test " + policy;
  }
};

const std::regex kConnected("EC_ORVA_RTMP_WRITER_STATUS status=0 id=rtmp://127.0.0.1/live\\+\\*\\*\\*\\*");
const std::regex kReconnecting("EC_ORVA_RTMP_WRITER_STATUS status=2 id=rtmp://127.0.0.1/live\\+\\*\\*\\*\\*");
const std::regex kDisconnected("EC_ORVA_RTMP_WRITER_STATUS status=1 id=rtmp://127.0.0.1/live\\+\\*\\*\\*\\*");
// Attempts during an outage behind the relay: about 20 s of them at the interval.
constexpr int kOutageAttempts = 40;
constexpr const char* kOutagePolicy = "--reconnect-attempts -1 --reconnect-interval 500";

int CountFrom(const std::vector<int>& values, std::size_t from, int value) {
  return static_cast<int>(
      std::count(values.begin() + static_cast<std::ptrdiff_t>(std::min(from, values.size())), values.end(), value));
}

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

// Every attempt of the outage meets a connection that is accepted and closed
// in the handshake; none of them may leave the writer stuck: the attempts go
// on at the interval, and the first one after nginx is back publishes again.
TEST_F(RtmpReconnectTest, ARelayThatClosesEveryConnectionDuringAnOutageLetsThePublisherBack) {
  orvatest::NginxRtmpServer nginx;
  ASSERT_TRUE(nginx.Started()) << nginx.ErrorLog();
  LoopbackRelay relay(nginx.Port(), 0);
  ASSERT_NE(relay.Port(), 0);
  GraphrunProcess run(Arguments(relay.Port(), kOutagePolicy, OutageClip()), 120);
  const int streaming = run.WaitForLine(kStatistics, 10000);
  ASSERT_GE(streaming, 0) << run.Output();
  nginx.Kill();
  const bool outageAttempts = orvatest::WaitUntil(
      [&] { return CountFrom(StatusValues(run.Lines()), 1, RTMPWriterReconnecting) >= kOutageAttempts; });
  ASSERT_TRUE(outageAttempts) << "the reconnection attempts stopped during the outage:\n" << run.Output();

  ASSERT_TRUE(nginx.Start()) << nginx.ErrorLog();
  const std::size_t statusesAtReturn = StatusValues(run.Lines()).size();
  const int back = run.WaitForLine(kConnected, 30000, streaming);
  ASSERT_GE(back, 0) << run.Output();
  // At most the attempt that was under way when nginx came back failed.
  const std::vector<int> statuses = StatusValues(run.Lines());
  const auto connectedAgain =
      std::find(statuses.begin() + static_cast<std::ptrdiff_t>(statusesAtReturn), statuses.end(), RTMPWriterConnected);
  ASSERT_NE(connectedAgain, statuses.end()) << run.Output();
  EXPECT_LE(std::count(statuses.begin() + static_cast<std::ptrdiff_t>(statusesAtReturn), connectedAgain,
                       RTMPWriterReconnecting),
            2)
      << run.Output();
  EXPECT_EQ(run.Wait(), 0) << run.Output();
}

// A stop during such an outage ends the run: no wait of the writer outlasts its time-outs.
TEST_F(RtmpReconnectTest, AStopDuringAnOutageBehindTheRelayEndsTheRun) {
  orvatest::NginxRtmpServer nginx;
  ASSERT_TRUE(nginx.Started()) << nginx.ErrorLog();
  LoopbackRelay relay(nginx.Port(), 0);
  ASSERT_NE(relay.Port(), 0);
  // graphrun stops the graph after 20 s, well inside the outage; the writer's
  // longest bound on stopping (ReconnectTimeout and its waits) fits in the limit.
  GraphrunProcess run(Arguments(relay.Port(), kOutagePolicy + std::string(" --seconds 20"), OutageClip()), 60);
  ASSERT_GE(run.WaitForLine(kStatistics, 10000), 0) << run.Output();
  nginx.Kill();
  EXPECT_EQ(run.Wait(), 0) << run.Output();
  EXPECT_GE(CountFrom(StatusValues(run.Lines()), 1, RTMPWriterReconnecting), 10) << run.Output();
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
