// The sink against the scripted RTMP server, where a test needs to see every
// message or a server that misbehaves: the times after a reconnection, the
// pacing of the messages, what the light drop level takes from a B pyramid,
// and a server that never accepts the connection.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "common/event_callback.h"
#include "common/registry_settings.h"
#include "core/plugins/rtmppush/rtmp/rtmp_message.h"
#include "sink_test_support.h"
#include "support/scripted_rtmp_server.h"
#include "winbase/text.h"

namespace sinktest {
namespace {

using orvatest::MessagesOfType;
using orvatest::PublishingScript;
using orvatest::RtmpServerConnection;
using orvatest::ScriptedRtmpServer;

constexpr BYTE kNalTypeMask = 0x1F;

// nal_ref_idc of the first slice of an Annex B sample; -1 without a slice.
int ReferenceIdcOfSample(const std::vector<BYTE>& bytes) {
  for (size_t i = 0; i + 3 < bytes.size(); ++i) {
    if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) continue;
    const int type = bytes[i + 3] & kNalTypeMask;
    if (type == 1 || type == 5) return (bytes[i + 3] >> 5) & 3;
  }
  return -1;
}

// A video message's parts: key frame, configuration, and the first NAL
// unit's nal_ref_idc (behind the 5-byte tag header and a 4-byte length).
bool IsKeyFrame(const RtmpMessage& video) { return video.payload.size() > 1 && video.payload[0] == 0x17; }
bool IsConfiguration(const RtmpMessage& video) { return video.payload.size() > 1 && video.payload[1] == 0; }
int ReferenceIdcOfMessage(const RtmpMessage& video) {
  return video.payload.size() > 9 ? (video.payload[9] >> 5) & 3 : -1;
}

class SinkScriptedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setRegistryDword(kRtmpSinkRegistryKey, L"WaitDelay", 2000);
    sink_.SetEventObserver(&events_);
  }

  // Waits for the queues to run dry, ends as the renderer does and waits for
  // the server's session to end.
  void Finish(ScriptedRtmpServer& server) {
    ASSERT_TRUE(
        WaitUntil([&] { return sink_.GetQueuedCount(kVideoTrack) == 0 && sink_.GetQueuedCount(kAudioTrack) == 0; }));
    sink_.Flush(true, true);
    sink_.Close();
    ASSERT_TRUE(server.WaitForSessionEnd());
  }

  EventRecorder events_;
  CRTMPSink sink_;
};

// The server drops the connection in the middle of a group of pictures; on
// the new connection the stream starts at the next key frame with that
// frame's own time: the next picture follows one frame later, and audio goes
// on beside it instead of a group of pictures away.
TEST_F(SinkScriptedTest, AfterAReconnectionTheKeyFrameKeepsItsOwnTime) {
  std::atomic<int> videoMessages{0};
  PublishingScript script;
  script.afterMessage = [&](RtmpServerConnection&, const RtmpMessage& message) {
    return message.header.type != kRtmpVideo || ++videoMessages != 30;  // 1.2 s into a 4 s group of pictures
  };
  ScriptedRtmpServer server(ServePublishing(script));
  OpenWithBothTracks(sink_, PublishSettings(server.Port()));
  Feeder(sink_, TestClip(6, 2, 100), 1, true).Join();
  ASSERT_NO_FATAL_FAILURE(Finish(server));
  ASSERT_EQ(server.Accepted(), 2);

  const std::vector<RtmpMessage> second = server.Received(1);
  const std::vector<RtmpMessage> video = MessagesOfType(second, kRtmpVideo);
  ASSERT_GE(video.size(), 3u);
  EXPECT_TRUE(IsConfiguration(video[0]));
  EXPECT_TRUE(IsKeyFrame(video[1]) && !IsConfiguration(video[1]));
  const LONGLONG key = video[1].header.timestamp;
  EXPECT_EQ(video[0].header.timestamp, key);
  EXPECT_EQ(video[2].header.timestamp - key, 40);  // 25 frames per second
  for (const RtmpMessage& audio : MessagesOfType(second, kRtmpAudio)) {
    if (audio.payload.size() < 2 || audio.payload[1] == 0) continue;  // the AAC configuration
    EXPECT_GE(audio.header.timestamp, key);
    EXPECT_LT(audio.header.timestamp - key, 500);
    break;
  }
}

// Pacing: a unit leaves once its own time has come on the sink's clock (its
// decode time counted from the first unit's), not at the time of the unit
// before it. Fed all at once, no message reaches the server before its time
// (up to the final flush, which sends what the parser held without pacing).
TEST_F(SinkScriptedTest, NoUnitLeavesBeforeItsTime) {
  using Clock = std::chrono::steady_clock;
  std::mutex lock;
  std::vector<std::pair<LONGLONG, Clock::time_point>> arrivals;  // timestamp, arrival
  PublishingScript script;
  script.afterMessage = [&](RtmpServerConnection&, const RtmpMessage& message) {
    if (message.header.type == kRtmpAudio || message.header.type == kRtmpVideo) {
      std::lock_guard guard(lock);
      arrivals.emplace_back(message.header.timestamp, Clock::now());
    }
    return true;
  };
  ScriptedRtmpServer server(ServePublishing(script));
  const Clip& clip = TestClip(1);
  OpenWithBothTracks(sink_, PublishSettings(server.Port()));
  const Clock::time_point start = Clock::now();  // before the sink's first unit
  Feeder(sink_, clip, 1, false).Join();
  ASSERT_TRUE(
      WaitUntil([&] { return sink_.GetQueuedCount(kVideoTrack) == 0 && sink_.GetQueuedCount(kAudioTrack) == 0; }));
  const Clock::time_point flush = Clock::now();
  sink_.Flush(true, true);
  sink_.Close();
  ASSERT_TRUE(server.WaitForSessionEnd());

  std::lock_guard guard(lock);
  int paced = 0;
  for (const auto& [timestamp, arrival] : arrivals) {
    if (arrival >= flush) continue;
    ++paced;
    // The sink's clock counts whole milliseconds.
    EXPECT_GE(arrival - start, std::chrono::milliseconds(timestamp - 2)) << timestamp;
  }
  EXPECT_GT(paced, 50);
}

// Fed in real time, units leave as they come (on the feeding thread when they
// are due), yet the two tracks still go out in decode order: a track whose
// queue is empty holds the other only while its next unit could come first.
// (The final flush sends the pictures the parser held after the other track's
// last units, as it always has.)
TEST_F(SinkScriptedTest, FedInRealTimeTheTracksLeaveInDecodeOrder) {
  std::mutex lock;
  std::vector<RtmpMessage> media;
  PublishingScript script;
  script.afterMessage = [&](RtmpServerConnection&, const RtmpMessage& message) {
    if (message.header.type == kRtmpAudio || message.header.type == kRtmpVideo) {
      std::lock_guard guard(lock);
      media.push_back(message);
    }
    return true;
  };
  ScriptedRtmpServer server(ServePublishing(script));
  const Clip& clip = TestClip(2, 3);
  OpenWithBothTracks(sink_, PublishSettings(server.Port()));
  Feeder feeder(sink_, clip, 1, true);
  // Before the feeder ends its tracks: an ended track no longer holds the other.
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard guard(lock);
    return MessagesOfType(media, kRtmpAudio).size() > static_cast<size_t>(clip.audioFrames) / 2;
  }));
  size_t beforeTheEnd = 0;
  {
    std::lock_guard guard(lock);
    beforeTheEnd = media.size();
  }
  feeder.Join();
  ASSERT_NO_FATAL_FAILURE(Finish(server));

  std::lock_guard guard(lock);
  EXPECT_EQ(static_cast<int>(MessagesOfType(media, kRtmpVideo).size()), clip.videoFrames + 1);  // and its configuration
  EXPECT_EQ(static_cast<int>(MessagesOfType(media, kRtmpAudio).size()), clip.audioFrames + 1);
  for (size_t i = 1; i < beforeTheEnd; ++i) {
    EXPECT_GE(media[i].header.timestamp, media[i - 1].header.timestamp) << "message " << i;
  }
}

// An overflowing video queue in drop mode at the light level loses only
// pictures no other picture refers to; the middle B pictures of x264's B
// pyramid all reach the server.
TEST_F(SinkScriptedTest, TheLightDropLevelKeepsEveryReferencePicture) {
  ScriptedRtmpServer server(orvatest::ServePublishing());
  RTMPSinkSettings settings = PublishSettings(server.Port());
  settings.bufferOverflowMode = 1;
  OpenWithBothTracks(sink_, settings);
  // Video only while the audio track is active and empty: everything stays queued.
  const Clip& clip = TestClip(8, 3, 250);
  int fed = 0;
  int references = 0;
  for (const Sample& sample : clip.samples) {
    if (sample.track != kVideoTrack || fed == 190) continue;
    sink_.PutData(ToPacket(sample, 0), kVideoTrack, true);
    ++fed;
    references += ReferenceIdcOfSample(sample.bytes) > 0 ? 1 : 0;
  }
  const int queued = sink_.GetQueuedCount(kVideoTrack);
  ASSERT_GT(queued, 150);
  ASSERT_LE(queued, 200);  // the light level
  CEventHandle unused(true);
  sink_.WaitForTrack(kVideoTrack, &unused);
  const int dropped = queued - sink_.GetQueuedCount(kVideoTrack);
  EXPECT_EQ(dropped, 25);
  ASSERT_TRUE(sink_.SetTrackActive(kAudioTrack, false));  // the video track now goes alone
  sink_.Flush(true, false);
  sink_.Close();
  ASSERT_TRUE(server.WaitForSessionEnd());

  int pictures = 0;
  int receivedReferences = 0;
  for (const RtmpMessage& video : MessagesOfType(server.Received(), kRtmpVideo)) {
    if (IsConfiguration(video)) continue;
    ++pictures;
    receivedReferences += ReferenceIdcOfMessage(video) > 0 ? 1 : 0;
  }
  EXPECT_EQ(pictures, fed - dropped);
  EXPECT_EQ(receivedReferences, references);
}

// A connect without a time of its own ends at the system's usual limit of
// 20 s, also against a server that never answers.
TEST_F(SinkScriptedTest, AConnectWithoutATimeOutEndsAtTheSystemLimit) {
  orvatest::ScriptedServerOptions options;
  options.neverAccept = true;
  ScriptedRtmpServer server(orvatest::ServePublishing(), options);
  RTMPSinkSettings settings = PublishSettings(server.Port());
  settings.connectTimeoutS = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sink_.Init(&settings, nullptr), 1);  // "RTMP: TCP connect failed"
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::seconds(19));
  EXPECT_LT(waited, std::chrono::seconds(60));  // the system's own retries last about two minutes
  EXPECT_FALSE(sink_.IsInited());
}

// Holds the multiplex pass that reports the second lost connection in the
// module's event callback until Close has returned, so Close runs between
// the pass's look at the sink and the reconnect worker it starts.
class SecondLossGate {
 public:
  SecondLossGate() { RegisterEventCallback(reinterpret_cast<LONG_PTR>(this), &SecondLossGate::Callback); }
  ~SecondLossGate() { UnregisterEventCallback(reinterpret_cast<LONG_PTR>(this), &SecondLossGate::Callback); }

  bool WaitForTheSecondLoss() {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(20), [this] { return losses_ == 2; });
  }
  void Release() {
    std::lock_guard<std::mutex> guard(lock_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  static LONG Callback(LONG_PTR context, BSTR /*name*/, const wchar_t* text) {
    auto* gate = reinterpret_cast<SecondLossGate*>(context);
    if (winbase::ToNarrow(text) != "RTMP disconnection from server while encoding") return 0;
    std::unique_lock<std::mutex> guard(gate->lock_);
    if (++gate->losses_ == 2) {
      gate->changed_.notify_all();
      gate->changed_.wait_for(guard, std::chrono::seconds(20), [gate] { return gate->released_; });
    }
    return 0;
  }

  std::mutex lock_;
  std::condition_variable changed_;
  int losses_ = 0;
  bool released_ = false;
};

// A multiplex pass that saw the connection lost just before Close must not
// reconnect the closed sink: no status after Close's, no new publication.
TEST_F(SinkScriptedTest, APassThatLookedBeforeCloseNeverReconnectsTheClosedSink) {
  std::atomic<int> videoMessages{0};
  PublishingScript script;
  script.afterMessage = [&](RtmpServerConnection&, const RtmpMessage& message) {
    if (message.header.type != kRtmpVideo) return true;
    const int count = ++videoMessages;
    return count != 20 && count != 40;
  };
  ScriptedRtmpServer server(ServePublishing(script));
  SecondLossGate gate;
  ModuleEvents moduleEvents;
  auto sink = std::make_unique<CRTMPSink>();
  sink->SetEventObserver(&events_);
  RTMPSinkSettings settings = PublishSettings(server.Port());
  // With absolute timestamps a reconnection keeps the time of its attempt, so
  // the pass after the second loss starts a worker at once.
  settings.absoluteTimestamps = 1;
  OpenWithBothTracks(*sink, settings);
  {
    Feeder feeder(*sink, TestClip(6), 1, true);
    ASSERT_TRUE(gate.WaitForTheSecondLoss());
    sink->Close();
    gate.Release();
  }
  sink.reset();  // waits for every worker

  EXPECT_EQ(events_.Statuses().back(), RTMPWriterDisconnected);
  EXPECT_EQ(moduleEvents.CountStartingWith("info", "Reconnection succeeded"), 1);
  EXPECT_EQ(server.Accepted(), 2);
}

}  // namespace
}  // namespace sinktest
