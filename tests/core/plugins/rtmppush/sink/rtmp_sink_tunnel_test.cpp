// Publishing over RTMPT to nginx through a loopback RTMPT bridge (proven first
// with ffmpeg's rtmpt client), which refuses requests without the tunnel's
// Content-Type or with a Host header without its port: directly, with answers
// in chunks too; through tinyproxy, which ends its client connection after
// every response, so each request needs a connection of its own, and which
// may ask for the credentials the system's proxy setting carries; a proxy
// setting that cannot be used fails the publication instead of going direct;
// and with the bridge cutting the HTTP connection mid-stream, after which the
// writer opens a new session and the recording goes on from a key frame.
// While the source stalls, idle polls fetch the server's bytes.
#include <gtest/gtest.h>

#include "common/log_capture.h"
#include "common/registry_settings.h"
#include "core/plugins/rtmppush/rtmp/proxy_settings.h"
#include "sink_test_support.h"
#include "support/loopback.h"
#include "support/rtmpt_bridge.h"

namespace sinktest {
namespace {

int Count(const std::vector<std::string>& lines, const std::string& prefix) {
  int count = 0;
  for (const std::string& line : lines) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

void UseProxy(int port, bool proxyFirst) {
  setRegistryDword(kProxySettingsKey, L"ProxyEnable", 1);
  setRegistryString(kProxySettingsKey, L"ProxyServer", (L"127.0.0.1:" + std::to_wstring(port)).c_str());
  setRegistryDword(kProxySettingsKey, L"DirectlyUseProxyIfEnabled", proxyFirst ? 1 : 0);
}

// The environment's proxy setting (read by libproxy) for the test's life.
class SystemProxy {
 public:
  explicit SystemProxy(const std::string& url) {
    for (const char* name : {"HTTP_PROXY", "no_proxy", "NO_PROXY", "all_proxy"}) unsetenv(name);
    setenv("http_proxy", url.c_str(), 1);
  }
  ~SystemProxy() { unsetenv("http_proxy"); }
  SystemProxy(const SystemProxy&) = delete;
  SystemProxy& operator=(const SystemProxy&) = delete;
};

constexpr const char* kProxyUser = "puser";
constexpr const char* kProxyPassword = "Pr0xy-Pw";

int CountFrom(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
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
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked answers" : "answers with a length");
    if (chunked) {
      ASSERT_TRUE(nginx_.Start()) << nginx_.ErrorLog();
    }
    orvatest::RtmptBridge bridge(nginx_.Port(), 0, chunked);
    ASSERT_NE(bridge.Port(), 0);
    const Clip& clip = TestClip(2);
    Publish(clip, TunnelSettings(bridge.Port()));
    const Recording recording = Probe(nginx_.Recording("test"));
    EXPECT_EQ(recording.video.frames, clip.videoFrames);
    EXPECT_EQ(recording.audio.frames, clip.audioFrames);
    const std::vector<std::string> requests = bridge.Requests();
    EXPECT_EQ(Count(requests, "REFUSED "), 0) << requests.front();
    EXPECT_EQ(Count(requests, "POST /open/1 "), 1);
    EXPECT_GT(Count(requests, "POST /send/"), 10);
    EXPECT_GT(Count(requests, "POST /idle/"), 0);
  }
}

// Every request goes on a connection of its own, and the proxy ending each
// one is no lost connection: one session, no reconnection, every frame.
TEST_F(SinkTunnelTest, PublishesThroughAProxyThatClosesAfterEachResponse) {
  orvatest::RtmptBridge bridge(nginx_.Port());
  ASSERT_NE(bridge.Port(), 0);
  orvatest::TinyProxy proxy;
  ASSERT_NE(proxy.Port(), 0);
  UseProxy(proxy.Port(), true);
  sink_.SetEventObserver(&events_);
  const Clip& clip = TestClip(2);
  Publish(clip, TunnelSettings(bridge.Port()));
  EXPECT_EQ(events_.Statuses(), (std::vector<LONG>{RTMPWriterConnected, RTMPWriterDisconnected}));
  const Recording recording = Probe(nginx_.Recording("test", 1));
  EXPECT_EQ(recording.video.frames, clip.videoFrames);
  EXPECT_EQ(recording.audio.frames, clip.audioFrames);
  const std::vector<std::string> requests = bridge.Requests();
  EXPECT_EQ(Count(requests, "POST /open/1 "), 1);
  const int sends = Count(requests, "POST /send/");
  EXPECT_GT(sends, 10);
  // Every request the bridge got came through the proxy.
  const std::string log = proxy.Log();
  const std::string sendLine = "POST http://127.0.0.1:" + std::to_string(bridge.Port()) + "/send/";
  int proxied = 0;
  for (std::size_t at = log.find(sendLine); at != std::string::npos; at = log.find(sendLine, at + 1)) ++proxied;
  EXPECT_EQ(proxied, sends);
}

// The system's proxy setting names the proxy with its credentials: they go
// to the proxy (Basic authentication), which takes every request, and are
// never logged.
TEST_F(SinkTunnelTest, PublishesThroughAProxyThatAsksForTheSettingsCredentials) {
  orvatest::RtmptBridge bridge(nginx_.Port());
  ASSERT_NE(bridge.Port(), 0);
  orvatest::TinyProxy proxy(kProxyUser, kProxyPassword);
  ASSERT_NE(proxy.Port(), 0);
  const SystemProxy setting("http://" + std::string(kProxyUser) + ":" + kProxyPassword +
                            "@127.0.0.1:" + std::to_string(proxy.Port()));
  commontest::LogCapture log(9);
  const Clip& clip = TestClip(1);
  Publish(clip, TunnelSettings(bridge.Port()));
  EXPECT_EQ(Probe(nginx_.Recording("test", 1)).video.frames, clip.videoFrames);
  const int sends = Count(bridge.Requests(), "POST /send/");
  EXPECT_GT(sends, 5);
  EXPECT_EQ(CountFrom(proxy.Log(), "POST http://127.0.0.1:" + std::to_string(bridge.Port()) + "/send/"), sends);
  EXPECT_EQ(log.Text().find(kProxyPassword), std::string::npos);
}

// A proxy that cannot be used (wrong credentials, a setting without a usable
// port) fails the publication with the reason; it never goes direct.
TEST_F(SinkTunnelTest, AProxyThatCannotBeUsedIsAnErrorNotABypass) {
  orvatest::RtmptBridge bridge(nginx_.Port());
  ASSERT_NE(bridge.Port(), 0);
  orvatest::TinyProxy proxy(kProxyUser, kProxyPassword);
  ASSERT_NE(proxy.Port(), 0);
  const std::string proxyPort = std::to_string(proxy.Port());
  const std::string url = "rtmpt://127.0.0.1:" + std::to_string(bridge.Port()) + "/live: ";
  struct Case {
    std::string setting;
    std::string error;
  };
  const Case cases[] = {
      // tinyproxy refuses wrong credentials with 401 (not 407).
      {"http://" + std::string(kProxyUser) + ":Wrong-Pw@127.0.0.1:" + proxyPort,
       "RTMP: Streaming to server failed: " + url + "the tunnel's answer to open holds no session (HTTP status 401)"},
      {"http://" + std::string(kProxyUser) + ":" + kProxyPassword + "@127.0.0.1:port",
       "RTMP: TCP connect failed: " + url + "the system's proxy setting names no host and port the writer can use"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    const SystemProxy setting(c.setting);
    ModuleEvents events;
    commontest::LogCapture log(9);
    CRTMPSink sink;
    RTMPSinkSettings settings = TunnelSettings(bridge.Port());
    settings.reconnectOnStart = 0;
    EXPECT_NE(sink.Init(&settings, nullptr), 0);
    ASSERT_FALSE(events.Texts("error").empty());
    EXPECT_EQ(events.Texts("error").back(), c.error);
    sink.Close();
    EXPECT_EQ(log.Text().find(kProxyPassword), std::string::npos);
  }
  EXPECT_TRUE(bridge.Requests().empty());
}

// With "DirectlyUseProxyIfEnabled" 0 a server that answers directly is
// reached directly: the proxy sees no request.
TEST_F(SinkTunnelTest, DirectFirstReachesAnAnsweringServerDirectly) {
  orvatest::RtmptBridge bridge(nginx_.Port());
  ASSERT_NE(bridge.Port(), 0);
  orvatest::TinyProxy proxy;
  ASSERT_NE(proxy.Port(), 0);
  UseProxy(proxy.Port(), false);
  const Clip& clip = TestClip(1);
  Publish(clip, TunnelSettings(bridge.Port()));
  EXPECT_EQ(Probe(nginx_.Recording("test", 1)).video.frames, clip.videoFrames);
  EXPECT_EQ(proxy.Log().find("POST http://"), std::string::npos);
}

// ... and only after the direct connect failed does the proxy carry the
// tunnel (here the bridge itself, which takes a proxy's absolute request form).
TEST_F(SinkTunnelTest, DirectFirstTriesTheProxyAfterAFailedConnect) {
  orvatest::RtmptBridge bridge(nginx_.Port());
  ASSERT_NE(bridge.Port(), 0);
  orvatest::RefusingPort refusing;
  UseProxy(bridge.Port(), false);
  sink_.SetEventObserver(&events_);
  const Clip& clip = TestClip(1);
  Publish(clip, TunnelSettings(refusing.Port()));
  EXPECT_EQ(events_.Statuses(), (std::vector<LONG>{RTMPWriterConnected, RTMPWriterDisconnected}));
  EXPECT_EQ(Probe(nginx_.Recording("test", 1)).video.frames, clip.videoFrames);
  EXPECT_EQ(Count(bridge.Requests(), "POST /open/1 "), 1);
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

namespace sinktest {
namespace {

// Through the tunnel the server's bytes (a ping request) reach the writer
// only in answers. While nothing is published the idle thread polls after
// each second without a send, and the publication goes on afterwards.
TEST(SinkTunnelIdleTest, IdlePollsGoOutWhileTheSourceStalls) {
  orvatest::NginxRtmpServer nginx;
  ASSERT_TRUE(nginx.Started()) << nginx.ErrorLog();
  orvatest::RtmptBridge bridge(nginx.Port());
  ASSERT_NE(bridge.Port(), 0);
  EventRecorder events;
  CRTMPSink sink;
  sink.SetEventObserver(&events);
  OpenWithBothTracks(sink, TunnelSettings(bridge.Port()));
  const int pollsAtStart = Count(bridge.Requests(), "POST /idle/");
  EXPECT_TRUE(WaitUntil([&] { return Count(bridge.Requests(), "POST /idle/") >= pollsAtStart + 3; }));
  const Clip& clip = TestClip(1);
  Feeder(sink, clip, 1, true).Join();
  EXPECT_TRUE(
      WaitUntil([&] { return sink.GetQueuedCount(kVideoTrack) == 0 && sink.GetQueuedCount(kAudioTrack) == 0; }));
  sink.Flush(true, true);
  sink.Close();
  nginx.Stop();
  EXPECT_EQ(events.Statuses(), (std::vector<LONG>{RTMPWriterConnected, RTMPWriterDisconnected}));
  EXPECT_EQ(Count(bridge.Requests(), "POST /open/1 "), 1);
  EXPECT_EQ(Probe(nginx.Recording("test", 1)).video.frames, clip.videoFrames);
}

}  // namespace
}  // namespace sinktest
