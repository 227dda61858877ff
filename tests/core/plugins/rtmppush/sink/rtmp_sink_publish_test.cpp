// Publishing real H.264 (B-frames) and AAC to nginx: what the server records,
// the statistics events, the host's callback on connecting and the producer
// held back in wait mode.
#include <gtest/gtest.h>

#include "common/registry_settings.h"
#include "sink_test_support.h"

namespace sinktest {
namespace {

std::vector<RTMPConnectionStatus> connectedCalls;
HRESULT RecordConnectedCall(DWORD value1, DWORD value2, RTMPConnectionStatus status) {
  if (value1 == 7 && value2 == 9) connectedCalls.push_back(status);
  return S_OK;
}

class SinkPublishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setRegistryDword(kRtmpSinkRegistryKey, L"NotifyStatisticsTime", 1000);
    ASSERT_TRUE(nginx_.Started()) << nginx_.ErrorLog();
    sink_.SetEventObserver(&events_);
  }

  void Open(const RTMPSinkSettings& settings) { OpenWithBothTracks(sink_, settings); }

  // Queues the clip's video (looped) until its queue holds more than the wait
  // mode lets a producer go on with; nothing is sent while the audio track is
  // active and empty.
  void QueueVideoBeyondTheLimit() {
    const Clip& clip = TestClip(3);
    for (int loop = 0; loop < 3 && sink_.GetQueuedCount(kVideoTrack) <= 150; ++loop) {
      for (const Sample& sample : clip.samples) {
        if (sample.track != kVideoTrack) continue;
        sink_.PutData(ToPacket(sample, loop * (clip.durationMs + 40)), kVideoTrack, true);
        if (sink_.GetQueuedCount(kVideoTrack) > 150) break;
      }
    }
  }

  // Waits for the queues to run dry, then ends as the renderer does.
  void Finish() {
    EXPECT_TRUE(
        WaitUntil([&] { return sink_.GetQueuedCount(kVideoTrack) == 0 && sink_.GetQueuedCount(kAudioTrack) == 0; }));
    sink_.Flush(true, true);
    sink_.Close();
    nginx_.Kill();
  }

  orvatest::NginxRtmpServer nginx_;
  EventRecorder events_;
  CRTMPSink sink_;
};

TEST_F(SinkPublishTest, EveryFrameArrivesInOrderAndStatisticsFlow) {
  const Clip& clip = TestClip(3);
  Open(PublishSettings(nginx_.Port()));
  Feeder(sink_, clip, 1, false).Join();
  Finish();

  const Recording recording = Probe(nginx_.Recording("test", 1));
  EXPECT_EQ(recording.video.codec, "h264");
  EXPECT_EQ(recording.video.width, 320);
  EXPECT_EQ(recording.video.height, 240);
  EXPECT_EQ(recording.video.frames, clip.videoFrames);
  EXPECT_EQ(recording.audio.codec, "aac");
  EXPECT_EQ(recording.audio.frames, clip.audioFrames);
  EXPECT_TRUE(recording.video.firstPacketKey);
  EXPECT_TRUE(StrictlyIncreasing(recording.video.dtsMs));
  EXPECT_TRUE(StrictlyIncreasing(recording.audio.dtsMs));
  // The clip's length within a frame: 75 pictures 40 ms apart.
  EXPECT_NEAR(recording.video.ptsSpanMs, 2960, 40);

  EXPECT_EQ(events_.Statuses(), (std::vector<LONG>{RTMPWriterConnected, RTMPWriterDisconnected}));
  int filled = 0;
  for (const auto& event : events_.Events()) {
    if (event.code != EC_ORVA_RTMP_WRITER_STATS || event.statistics.videoPacketsSent == 0) continue;
    ++filled;
    EXPECT_EQ(event.sinkId, "rtmp://127.0.0.1:" + std::to_string(nginx_.Port()) + "/live+test");
    EXPECT_EQ(event.statistics.output_buffer_size, 65536);
    EXPECT_GT(event.statistics.output_bitrate, 0);
    EXPECT_GT(event.statistics.video_bitrate, 0);
    EXPECT_GT(event.statistics.audio_bitrate, 0);
    EXPECT_GT(event.statistics.audioPacketsSent, 0);
    EXPECT_NE(event.statistics.buffered_video_packets, kStatisticsNotAvailable);
    EXPECT_NE(event.statistics.buffered_audio_packets, kStatisticsNotAvailable);
  }
  EXPECT_GE(filled, 2);  // one a second over 3 s
}

TEST_F(SinkPublishTest, HandlerHearsTheConnectionAndStatisticsCanBeTurnedOff) {
  setRegistryDword(kRtmpSinkRegistryKey, L"NotifyStatisticsTime", 0);
  connectedCalls.clear();
  ASSERT_EQ(sink_.SetStatusNotifyHandler(7, 9, RecordConnectedCall), S_OK);
  Open(PublishSettings(nginx_.Port()));
  ASSERT_EQ(connectedCalls, std::vector<RTMPConnectionStatus>{RTMPWriterConnected});
  Feeder(sink_, TestClip(1), 1, false).Join();
  Finish();
  EXPECT_EQ(events_.Count(EC_ORVA_RTMP_WRITER_STATS), 1);  // only the one that follows the closing status
  EXPECT_GT(Probe(nginx_.Recording("test", 1)).video.frames, 0);
}

TEST_F(SinkPublishTest, WaitModeHoldsTheProducerUntilItsEventIsSet) {
  Open(PublishSettings(nginx_.Port()));
  QueueVideoBeyondTheLimit();
  ASSERT_GT(sink_.GetQueuedCount(kVideoTrack), 150);
  CEventHandle release(true);
  std::atomic<bool> returned{false};
  std::thread producer([&] {
    sink_.WaitForTrack(kVideoTrack, &release);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(returned.load());
  release.Set();
  EXPECT_TRUE(WaitUntil([&] { return returned.load(); }));
  producer.join();
  EXPECT_GT(sink_.GetQueuedCount(kVideoTrack), 150);  // the event let it go, not the queue
  sink_.Close();
}

TEST_F(SinkPublishTest, WaitModeLetsTheProducerGoOnceItsQueueHasRoom) {
  Open(PublishSettings(nginx_.Port()));
  QueueVideoBeyondTheLimit();
  ASSERT_GT(sink_.GetQueuedCount(kVideoTrack), 150);
  CEventHandle unused(true);
  std::atomic<bool> returned{false};
  std::thread producer([&] {
    sink_.WaitForTrack(kVideoTrack, &unused);
    returned = true;
  });
  ASSERT_TRUE(sink_.SetTrackActive(kAudioTrack, false));  // the video track now goes alone
  EXPECT_TRUE(WaitUntil([&] { return returned.load(); }));
  producer.join();
  EXPECT_LE(sink_.GetQueuedCount(kVideoTrack), 150);
  sink_.Close();
}

TEST_F(SinkPublishTest, DropModeShortensAnOverflowingVideoQueue) {
  RTMPSinkSettings settings = PublishSettings(nginx_.Port());
  settings.bufferOverflowMode = 1;
  Open(settings);
  const Clip& clip = TestClip(3);
  for (int loop = 0; loop < 3; ++loop) {
    for (const Sample& sample : clip.samples) {
      if (sample.track == kVideoTrack)
        sink_.PutData(ToPacket(sample, loop * (clip.durationMs + 40)), kVideoTrack, true);
    }
  }
  const int queued = sink_.GetQueuedCount(kVideoTrack);
  ASSERT_GT(queued, 200);
  CEventHandle unused(true);
  sink_.WaitForTrack(kVideoTrack, &unused);
  EXPECT_LT(sink_.GetQueuedCount(kVideoTrack), queued);
  sink_.Close();
}

TEST_F(SinkPublishTest, ResetQueueSendsOnlyItsConfigurationUnits) {
  Open(PublishSettings(nginx_.Port()));
  // Video only while the audio track is active and empty: everything stays queued.
  for (const Sample& sample : TestClip(1).samples) {
    if (sample.track == kVideoTrack) sink_.PutData(ToPacket(sample, 0), kVideoTrack, true);
  }
  ASSERT_GT(sink_.GetQueuedCount(kVideoTrack), 20);
  EXPECT_TRUE(sink_.Flush(false, true));
  ASSERT_TRUE(sink_.SetTrackActive(kAudioTrack, false));  // the video track now goes alone
  EXPECT_TRUE(WaitUntil([&] { return sink_.GetQueuedCount(kVideoTrack) == 0; }));
  sink_.Close();
  nginx_.Kill();

  // One video tag: the AVC sequence header (key frame, AVC, packet type 0); every picture was skipped.
  std::vector<std::vector<BYTE>> videoTags;
  for (const FlvTag& tag : FlvTags(nginx_.Recording("test", 1))) {
    if (tag.type == 9) videoTags.push_back(tag.data);
  }
  ASSERT_EQ(videoTags.size(), 1u);
  ASSERT_GE(videoTags[0].size(), 2u);
  EXPECT_EQ(videoTags[0][0], 0x17);
  EXPECT_EQ(videoTags[0][1], 0);
}

}  // namespace
}  // namespace sinktest
