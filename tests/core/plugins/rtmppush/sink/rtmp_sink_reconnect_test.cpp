// A live publication to nginx that loses its server: reconnection when the
// server comes back on the same port, giving up when it stays away, and the
// restart of the stream on an open connection.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/registry_settings.h"
#include "sink_test_support.h"

namespace sinktest {
namespace {

// Cuts a live publication off from its nginx, or restarts its stream, and checks the outcome in
// three places: the status and statistics events, the module's messages, and what nginx recorded.
// A Feeder supplies packets on its own thread while the test kills or restarts the server.
// Statistics events double as the progress meter, so SendFor depends on their being turned on.
// Recordings are probed only after the sink has closed and nginx has been killed.
class SinkReconnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setRegistryDword(kRtmpSinkRegistryKey, L"WaitDelay", 2000);
    setRegistryDword(kRtmpSinkRegistryKey, L"RepublishOnRestart", 1);
    ASSERT_TRUE(nginx_.Started()) << nginx_.ErrorLog();
    sink_.SetEventObserver(&events_);
  }

  void Open(const RTMPSinkSettings& settings) { OpenWithBothTracks(sink_, settings); }

  // Lets a live feed run until `milliseconds` of it have been sent.
  void SendFor(int milliseconds) {
    // Pictures are 40 ms apart, so the duration becomes a picture count: 1000 ms waits for 1000 /
    // 40 = 25 more than had been sent at the start.
    const LONGLONG start = SentVideo();
    ASSERT_TRUE(WaitUntil([&] { return SentVideo() - start >= milliseconds / 40; }));
  }

  // Sums over the events, taking each one's count as that of its own interval and not as a running
  // total: events of 5, 5 and 4 packets make 14.
  LONGLONG SentVideo() {
    LONGLONG sent = 0;
    for (const auto& event : events_.Events()) {
      if (event.code == EC_ORVA_RTMP_WRITER_STATS) sent += event.statistics.videoPacketsSent;
    }
    return sent;
  }

  // The feeder is joined first, since queues found empty while packets still come would prove
  // nothing. nginx is killed last, after the sink has flushed and closed, so the end of the stream
  // can still reach it.
  void Finish(Feeder& feeder) {
    feeder.Join();
    EXPECT_TRUE(
        WaitUntil([&] { return sink_.GetQueuedCount(kVideoTrack) == 0 && sink_.GetQueuedCount(kAudioTrack) == 0; }));
    sink_.Flush(true, true);
    sink_.Close();
    nginx_.Kill();
  }

  // Members are destroyed in reverse order: the sink goes first, while the observer it points to
  // and the server still exist.
  orvatest::NginxRtmpServer nginx_;
  EventRecorder events_;
  ModuleEvents moduleEvents_;
  CRTMPSink sink_;
};

TEST_F(SinkReconnectTest, ServerBackOnTheSamePortResumesAtAConfigurationUnit) {
  setRegistryDword(kRtmpSinkRegistryKey, L"NotifyStatisticsTime", 200);
  Open(PublishSettings(nginx_.Port()));
  ASSERT_EQ(sink_.StartSniffing(), S_OK);
  // Two loops of the 3 s clip, fed in real time, last about 6 s, so packets keep coming through
  // the loss, the restart and the new connection.
  Feeder feeder(sink_, TestClip(3), 2, true);
  SendFor(1000);
  nginx_.Kill();
  ASSERT_TRUE(nginx_.Start());
  ASSERT_TRUE(WaitUntil([&] {
    return !moduleEvents_.Texts("info").empty() &&
           moduleEvents_.CountStartingWith("info", "Reconnection succeeded: try ") == 1;
  }));
  // The acknowledgement observer follows the new connection.
  const std::size_t reconnected = events_.Events().size();
  EXPECT_TRUE(WaitUntil([&] {
    const auto events = events_.Events();
    return std::any_of(events.begin() + static_cast<std::ptrdiff_t>(reconnected), events.end(), [](const auto& e) {
      return e.code == EC_ORVA_RTMP_WRITER_STATS && e.statistics.output_bitrate3 > 0 && e.statistics.packetsRtt > 0;
    });
  }));
  Finish(feeder);

  const std::vector<LONG> statuses = events_.Statuses();
  const auto reconnecting = std::find(statuses.begin(), statuses.end(), RTMPWriterReconnecting);
  ASSERT_NE(reconnecting, statuses.end());
  EXPECT_EQ(statuses.front(), RTMPWriterConnected);
  // The search starts at the Reconnecting status; from the front of the list it would find the
  // Connected of the first opening and prove nothing.
  EXPECT_NE(std::find(reconnecting, statuses.end(), RTMPWriterConnected), statuses.end());
  EXPECT_EQ(sink_.GetConnectionStatus(), RTMPWriterDisconnected);

  // The new connection is a new publication and so has recording number 2. The ASSERT below also
  // ends the test before front() could read an empty list.
  const Recording second = Probe(nginx_.Recording("test", 2));
  ASSERT_GT(second.video.frames, 25);  // a good part of the remaining 4 s
  EXPECT_GT(second.audio.frames, 0);
  EXPECT_TRUE(second.video.firstPacketKey);
  EXPECT_EQ(second.video.width, 320);  // the configuration came again
  EXPECT_TRUE(StrictlyIncreasing(second.video.dtsMs));
  EXPECT_TRUE(StrictlyIncreasing(second.audio.dtsMs));
  EXPECT_LT(second.video.dtsMs.front(), 200);  // fresh timing from about 0
}

TEST_F(SinkReconnectTest, ServerGoneForGoodEndsDisconnectedAfterTheAttempts) {
  RTMPSinkSettings settings = PublishSettings(nginx_.Port());
  settings.reconnectAttempts = 3;
  Open(settings);
  Feeder feeder(sink_, TestClip(1), 1, true);
  feeder.Join();
  nginx_.Kill();
  // SINK_ERROR marks the end of the tries, so the counts below are final: three failed tries for
  // reconnectAttempts = 3, but a single report of the loss itself.
  ASSERT_TRUE(WaitUntil([&] { return sink_.GetSinkStatus() == SINK_ERROR; }));
  EXPECT_EQ(moduleEvents_.CountStartingWith("error", "Reconnection failed: try "), 3);
  EXPECT_EQ(moduleEvents_.CountStartingWith("error", "RTMP disconnection from server while encoding"), 1);
  EXPECT_EQ(events_.Statuses().front(), RTMPWriterConnected);
  EXPECT_EQ(events_.Statuses().back(), RTMPWriterDisconnected);
  EXPECT_EQ(sink_.GetConnectionStatus(), RTMPWriterDisconnected);
  sink_.Close();
}

TEST_F(SinkReconnectTest, ForcedReconnectionDoesNothingWithoutAttempts) {
  RTMPSinkSettings settings = PublishSettings(nginx_.Port());
  settings.reconnectAttempts = 0;
  Open(settings);
  sink_.ForceReconnect();
  EXPECT_EQ(sink_.GetSinkStatus(), SINK_READY);
  sink_.Close();
}

TEST_F(SinkReconnectTest, RestartKeepsTimestampsIncreasing) {
  // Each round has its own server and sink, so recording 1 belongs to that round alone, and the
  // registry value is in place before its sink exists.
  for (int republish : {1, 0}) {
    SCOPED_TRACE(republish);
    setRegistryDword(kRtmpSinkRegistryKey, L"RepublishOnRestart", static_cast<DWORD>(republish));
    orvatest::NginxRtmpServer nginx;
    ASSERT_TRUE(nginx.Started()) << nginx.ErrorLog();
    CRTMPSink sink;
    RTMPSinkSettings settings = PublishSettings(nginx.Port());
    ASSERT_EQ(sink.Init(&settings, nullptr), 0);
    ASSERT_TRUE(sink.AddTrack(VideoFormat(), BS::kTrackVideo, nullptr));
    ASSERT_TRUE(sink.AddTrack(AudioFormat(), BS::kTrackAudio, nullptr));
    const Clip& clip = TestClip(3);
    Feeder feeder(sink, clip, 2, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    sink.StartRestartStream();
    feeder.Join();
    EXPECT_TRUE(
        WaitUntil([&] { return sink.GetQueuedCount(kVideoTrack) == 0 && sink.GetQueuedCount(kAudioTrack) == 0; }));
    EXPECT_EQ(sink.GetSinkStatus(), SINK_READY);  // the connection held
    sink.Flush(true, true);
    sink.Close();
    nginx.Kill();

    const Recording recording = Probe(nginx.Recording("test", 1));
    ASSERT_FALSE(recording.video.dtsMs.empty());
    // Two full loops would give 2 * 75 = 150 pictures. The restart comes at about 1.2 s, so a last
    // time beyond roughly 4 s can only come from the second loop.
    EXPECT_LT(recording.video.frames, 2 * clip.videoFrames);          // what was queued at the restart is gone
    EXPECT_GT(recording.video.dtsMs.back(), clip.durationMs + 1000);  // the stream went on after it
    EXPECT_TRUE(StrictlyIncreasing(recording.video.dtsMs));
    EXPECT_TRUE(StrictlyIncreasing(recording.audio.dtsMs));
  }
}

}  // namespace
}  // namespace sinktest
