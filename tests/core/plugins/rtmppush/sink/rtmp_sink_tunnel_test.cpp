// Publishing over RTMPT to nginx through a loopback RTMPT bridge (proven first
// with ffmpeg's rtmpt client): directly, and with the bridge cutting the HTTP
// connection mid-stream, after which the writer opens a new session and the
// recording goes on from a key frame.
#include <gtest/gtest.h>

#include "sink_test_support.h"
#include "support/rtmpt_bridge.h"

namespace sinktest {
namespace {

int Count(const std::vector<std::string>& lines, const std::string& prefix) {
  int count = 0;
  for (const std::string& line : lines) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

RTMPSinkSettings TunnelSettings(int bridgePort) {
  RTMPSinkSettings settings = PublishSettings(bridgePort);
  settings.tcUrl = "rtmpt://127.0.0.1:" + std::to_string(bridgePort) + "/live";
  settings.tunnel = 1;
  return settings;
}

class SinkTunnelTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(nginx_.Started()) << nginx_.ErrorLog(); }

  void Publish(const Clip& clip, const RTMPSinkSettings& settings) {
    OpenWithBothTracks(sink_, settings);
    Feeder(sink_, clip, 1, true).Join();
    EXPECT_TRUE(WaitUntil(
        [&] { return sink_.GetQueuedCount(kVideoTrack) == 0 && sink_.GetQueuedCount(kAudioTrack) == 0; }));
    sink_.Flush(true, true);
    sink_.Close();
    nginx_.Stop();
  }

  orvatest::NginxRtmpServer nginx_;
  EventRecorder events_;
  CRTMPSink sink_;
};

TEST_F(SinkTunnelTest, FfmpegPublishesThroughTheBridge) {
  orvatest::RtmptBridge bridge(nginx_.Port());
  ASSERT_NE(bridge.Port(), 0);
  EXPECT_EQ(orvatest::RunCommand("timeout -k 5 60 ffmpeg -nostdin -v error -f lavfi -i testsrc=size=160x120:rate=10 "
                                 "-t 1 -c:v libx264 -g 10 -f flv rtmpt://127.0.0.1:" +
                                 std::to_string(bridge.Port()) + "/live/test"),
            0);
  nginx_.Stop();
  EXPECT_GT(Probe(nginx_.Recording("test", 1)).video.frames, 5);
  EXPECT_EQ(Count(bridge.Requests(), "POST /open/1 "), 1);
}

TEST_F(SinkTunnelTest, PublishesThroughTheBridge) {
  orvatest::RtmptBridge bridge(nginx_.Port());
  ASSERT_NE(bridge.Port(), 0);
  const Clip& clip = TestClip(2);
  Publish(clip, TunnelSettings(bridge.Port()));
  const Recording recording = Probe(nginx_.Recording("test", 1));
  EXPECT_EQ(recording.video.frames, clip.videoFrames);
  EXPECT_EQ(recording.audio.frames, clip.audioFrames);
  const std::vector<std::string> requests = bridge.Requests();
  EXPECT_EQ(Count(requests, "POST /open/1 "), 1);
  EXPECT_GT(Count(requests, "POST /send/"), 10);
  EXPECT_GT(Count(requests, "POST /idle/"), 0);
}

TEST_F(SinkTunnelTest, LostHttpConnectionIsRestoredByReconnecting) {
  orvatest::RtmptBridge bridge(nginx_.Port(), 60000);
  ASSERT_NE(bridge.Port(), 0);
  sink_.SetEventObserver(&events_);
  Publish(TestClip(4), TunnelSettings(bridge.Port()));
  const std::vector<std::string> requests = bridge.Requests();
  EXPECT_EQ(Count(requests, "DROP "), 1);
  EXPECT_EQ(Count(requests, "POST /open/1 "), 2);
  EXPECT_EQ(events_.Statuses(), (std::vector<LONG>{RTMPWriterConnected, RTMPWriterReconnecting, RTMPWriterConnected,
                                                   RTMPWriterDisconnected}));
  // The second publication's recording starts at a key frame.
  const Recording recording = Probe(nginx_.Recording("test", 1));
  EXPECT_GT(recording.video.frames, 0);
  EXPECT_TRUE(recording.video.firstPacketKey);
}

}  // namespace
}  // namespace sinktest
