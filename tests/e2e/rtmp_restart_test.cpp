// Restarting the stream on the open connection (unpublish, empty the queues,
// publish again) while a live clip plays: nginx keeps recording the same
// stream and its times keep increasing. nginx does not answer FCPublish, so
// the client's wait for answers is made short.
#include <gtest/gtest.h>

#include <algorithm>

#include "clip_suite.h"
#include "common/registry_settings.h"
#include "core/plugins/rtmppush/filter/rtmp_renderer.h"
#include "support/nginx_rtmp.h"
#include "writer_graph.h"

namespace e2e {
namespace {

// The restart no interface starts yet.
class RestartingRenderer : public CRenderer {
 public:
  explicit RestartingRenderer(HRESULT* result) : CRenderer(nullptr, result) {}
  void RestartStream() { Sink()->StartRestartStream(); }
};

class RtmpRestartTest : public ClipSuite {};

TEST_F(RtmpRestartTest, TimesKeepIncreasingAcrossARestart) {
  orvatest::NginxRtmpServer server;
  ASSERT_TRUE(server.Started()) << server.ErrorLog();
  setRegistryDword(L"SOFTWARE\\orvantis\\RtmpSink", L"WaitDelay", 300);
  HRESULT hr = S_OK;
  auto* writer = new RestartingRenderer(&hr);
  WriterGraph graph(writer);
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(graph.Build(Clip(), true, server.Url() + "/test"), "");
  std::vector<LONG> statuses;
  const std::string result = graph.Run(
      30000,
      [&](LONG code, LONG_PTR param1, LONG_PTR) {
        if (code == EC_ORVA_RTMP_WRITER_STATUS) statuses.push_back(*reinterpret_cast<const LONG*>(param1));
      },
      1000, [&] { writer->RestartStream(); });
  setRegistryDword(L"SOFTWARE\\orvantis\\RtmpSink", L"WaitDelay", 10000);
  server.Stop();
  ASSERT_EQ(result, "");
  // The connection stayed up: no reconnection was reported.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), RTMPWriterReconnecting), 0);

  const auto recorded = ProbeMedia(server.Recording("test"));
  ASSERT_EQ(recorded.count("video"), 1u) << server.ErrorLog();
  ASSERT_EQ(recorded.count("audio"), 1u) << server.ErrorLog();
  // Frames from before the restart and from the next key frame on arrived.
  EXPECT_GT(Span(recorded.at("video").presentationTimes), 2.0);
  EXPECT_EQ(NotIncreasing(recorded.at("video").decodeTimes), "");
  EXPECT_EQ(NotIncreasing(recorded.at("audio").decodeTimes), "");
}

}  // namespace
}  // namespace e2e
