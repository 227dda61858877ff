// A network slower than the stream: a relay throttles what the writer sends
// to nginx below the clip's bitrate, and the writer's send and socket buffers
// are made small so the queues grow within a second. In the default drop
// mode a live publish loses video frames and no audio frame; in wait mode the
// writer holds a source that delivers as fast as it is taken, and every
// frame arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "common/registry_settings.h"
#include "core/plugins/rtmppush/filter/rtmp_renderer.h"
#include "graphrun_process.h"
#include "loopback_relay.h"
#include "media_probe.h"
#include "support/nginx_rtmp.h"
#include "writer_graph.h"

namespace e2e {
namespace {

// Against a clip of about 200 kbit/s.
constexpr int kDropThrottleBytesPerSecond = 8000;
constexpr int kWaitThrottleBytesPerSecond = 20000;
// The video queue's limit before the writer holds or drops (access units).
constexpr long long kVideoQueueLimit = 150;
constexpr const wchar_t* kSinkKey = L"SOFTWARE\\orvantis\\RtmpSink";
constexpr const wchar_t* kTcpKey = L"SOFTWARE\\orvantis\\TcpClient";

class RtmpBackPressureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<orvatest::TempDir>("orva-e2e-pressure");
    // Many more video frames than the queue holds; fewer audio frames.
    made_ = MakeClip(
        "-f lavfi -i testsrc=size=160x120:rate=100 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 5 "
        "-c:v libx264 -pix_fmt yuv420p -bf 3 -g 100 -b:v 200k -c:a aac -b:a 32k",
        Clip());
    if (made_) probe_ = ProbeMedia(Clip());
  }
  static void TearDownTestSuite() { dir_.reset(); }
  // graphrun reads the same registry folder as this test process.
  void SetUp() override {
    ASSERT_TRUE(made_);
    ASSERT_TRUE(server_.Started()) << server_.ErrorLog();
    setRegistryDword(kSinkKey, L"SendBufferSize", 8192);
    setRegistryDword(kTcpKey, L"TcpBufSize", 4096);
  }
  void TearDown() override {
    setRegistryDword(kSinkKey, L"SendBufferSize", 262144);
    setRegistryDword(kTcpKey, L"TcpBufSize", 131072);
  }

  static std::string Clip() { return (dir_->path() / "pressure.mp4").string(); }
  static std::string Destination(const LoopbackRelay& relay) {
    return "rtmp://127.0.0.1:" + std::to_string(relay.Port()) + "/live/test";
  }

  static std::unique_ptr<orvatest::TempDir> dir_;
  static bool made_;
  static std::map<std::string, StreamProbe> probe_;
  orvatest::NginxRtmpServer server_;
};
std::unique_ptr<orvatest::TempDir> RtmpBackPressureTest::dir_;
bool RtmpBackPressureTest::made_ = false;
std::map<std::string, StreamProbe> RtmpBackPressureTest::probe_;

long long Largest(const std::vector<long long>& values) {
  return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

TEST_F(RtmpBackPressureTest, DropModeDropsVideoAndKeepsAudio) {
  LoopbackRelay relay(server_.Port(), kDropThrottleBytesPerSecond);
  ASSERT_NE(relay.Port(), 0);
  GraphrunProcess run("--live --source " + Clip() + " --sink " + kRtmpWriter + " --dest " + Destination(relay), 90);
  ASSERT_EQ(run.Wait(), 0) << run.Output();
  server_.Stop();
  const std::vector<std::string> lines = run.Lines();
  EXPECT_GT(Largest(StatisticsValues(lines, "output_buffer_fillness")), 0) << run.Output();
  EXPECT_GT(Largest(StatisticsValues(lines, "buffered_video_packets")), kVideoQueueLimit / 2) << run.Output();
  EXPECT_GT(Largest(StatisticsValues(lines, "videoPacketsSent")), 0) << run.Output();

  const auto recorded = ProbeMedia(server_.Recording("test"));
  ASSERT_EQ(recorded.count("video"), 1u) << server_.ErrorLog();
  ASSERT_EQ(recorded.count("audio"), 1u) << server_.ErrorLog();
  EXPECT_LT(recorded.at("video").frames, probe_.at("video").frames);
  EXPECT_GT(recorded.at("video").frames, 0);
  EXPECT_EQ(recorded.at("audio").decodeTimes.size(), probe_.at("audio").decodeTimes.size());
  EXPECT_EQ(NotIncreasing(recorded.at("video").decodeTimes), "");
  EXPECT_EQ(NotIncreasing(recorded.at("audio").decodeTimes), "");
}

// The writer in wait mode (buffer overflow mode 0), which no interface sets yet.
class WaitingRenderer : public CRenderer {
 public:
  explicit WaitingRenderer(HRESULT* result) : CRenderer(nullptr, result) { Settings().bufferOverflowMode = 0; }
};

TEST_F(RtmpBackPressureTest, WaitModeHoldsTheSourceAndDeliversEveryFrame) {
  LoopbackRelay relay(server_.Port(), kWaitThrottleBytesPerSecond);
  ASSERT_NE(relay.Port(), 0);
  HRESULT hr = S_OK;
  WriterGraph graph(new WaitingRenderer(&hr));
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(graph.Build(Clip(), false, Destination(relay)), "");
  std::vector<long long> queued;  // the video queue of every statistics event
  const std::string result = graph.Run(60000, [&](LONG code, LONG_PTR param1, LONG_PTR) {
    if (code == EC_ORVA_RTMP_WRITER_STATS) {
      queued.push_back(reinterpret_cast<const RTMPWriterStatistics*>(param1)->buffered_video_packets);
    }
  });
  server_.Stop();
  ASSERT_EQ(result, "");
  ASSERT_FALSE(queued.empty());
  // Held at the limit (a sample may bring a few units at once).
  EXPECT_LE(Largest(queued), kVideoQueueLimit + 5);

  const auto recorded = ProbeMedia(server_.Recording("test"));
  ASSERT_EQ(recorded.count("video"), 1u) << server_.ErrorLog();
  ASSERT_EQ(recorded.count("audio"), 1u) << server_.ErrorLog();
  EXPECT_EQ(recorded.at("video").frames, probe_.at("video").frames);
  EXPECT_EQ(recorded.at("audio").decodeTimes.size(), probe_.at("audio").decodeTimes.size());
  EXPECT_EQ(NotIncreasing(recorded.at("video").decodeTimes), "");
}

// A send buffer that holds most of the stream when the graph ends: closing
// the writer waits until the slow link has taken it, so the end of the
// stream is not lost.
TEST_F(RtmpBackPressureTest, EndOfStreamWaitsForTheSendBufferToDrain) {
  setRegistryDword(kSinkKey, L"SendBufferSize", 4 * 1024 * 1024);
  LoopbackRelay relay(server_.Port(), kDropThrottleBytesPerSecond);
  ASSERT_NE(relay.Port(), 0);
  HRESULT hr = S_OK;
  WriterGraph graph(new WaitingRenderer(&hr));
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(graph.Build(Clip(), false, Destination(relay)), "");
  ASSERT_EQ(graph.Run(60000, [](LONG, LONG_PTR, LONG_PTR) {}), "");
  server_.Stop();

  const auto recorded = ProbeMedia(server_.Recording("test"));
  ASSERT_EQ(recorded.count("video"), 1u) << server_.ErrorLog();
  EXPECT_EQ(recorded.at("video").frames, probe_.at("video").frames);
  EXPECT_EQ(recorded.at("audio").decodeTimes.size(), probe_.at("audio").decodeTimes.size());
}

}  // namespace
}  // namespace e2e
