// The sink without a server: a failed opening, reconnect on start, the status
// and statistics events, the host's status callback and refused data.
#include <gtest/gtest.h>

#include <algorithm>

#include "../../../../common/log_capture.h"
#include "common/registry_settings.h"
#include "sink_test_support.h"
#include "support/loopback.h"

namespace sinktest {
namespace {

// Drives the sink against a loopback port that refuses connections and checks what it reports to
// its caller, the event observer and the host's status handler. The handler is a plain function
// without a context pointer, so its calls land in a global list that tests read through
// HandlerCalls. A mutex guards that list because a reconnection can report from a thread other
// than the test's. SetUp empties it, so a test sees only its own calls.
struct HandlerCall {
  DWORD value1;
  DWORD value2;
  RTMPConnectionStatus status;
};
std::mutex handlerLock;
std::vector<HandlerCall> handlerCalls;

HRESULT RecordHandlerCall(DWORD value1, DWORD value2, RTMPConnectionStatus status) {
  std::lock_guard<std::mutex> guard(handlerLock);
  handlerCalls.push_back({value1, value2, status});
  return S_OK;
}

// Returns a copy made under the lock, so a test can index the result while the sink may still be
// adding calls.
std::vector<HandlerCall> HandlerCalls() {
  std::lock_guard<std::mutex> guard(handlerLock);
  return handlerCalls;
}

class SinkWithoutServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setRegistryDword(kRtmpSinkRegistryKey, L"WaitDelay", 1000);
    {
      std::lock_guard<std::mutex> guard(handlerLock);
      handlerCalls.clear();
    }
    sink_.SetEventObserver(&events_);
  }

  // port_ is initialised from refusing_ and must stay declared after it. Keeping refusing_ as a
  // member holds the port for the whole test, so later tries are refused as well.
  orvatest::RefusingPort refusing_;
  const int port_ = refusing_.Port();
  EventRecorder events_;
  ModuleEvents moduleEvents_;
  CRTMPSink sink_;
};

TEST_F(SinkWithoutServerTest, FailedOpeningReportsTheTcpErrorAndStaysClosed) {
  RTMPSinkSettings settings = PublishSettings(port_);
  // An arbitrary marker: finding it unchanged after Init shows that the failed opening did not
  // write the time, not even a zero.
  DWORD connectionTime = 12345;
  EXPECT_EQ(sink_.Init(&settings, &connectionTime), 1);
  EXPECT_EQ(connectionTime, 12345u);  // only a connection that stands is timed
  const std::string port = std::to_string(port_);
  // Comparing the whole list also proves that the failure is reported exactly once.
  EXPECT_EQ(moduleEvents_.Texts("error"),
            std::vector<std::string>{"RTMP: TCP connect failed: rtmp://127.0.0.1:" + port +
                                     "/live: the TCP connect to 127.0.0.1:" + port + " failed (TcpStatus 4)"});
  EXPECT_FALSE(sink_.IsInited());
  // A failed opening sends no status event, though the status that can be queried is Disconnected.
  EXPECT_TRUE(events_.Statuses().empty());
  EXPECT_EQ(sink_.GetConnectionStatus(), RTMPWriterDisconnected);

  // Data for a closed sink is refused and, when owned, freed (the leak checker sees it otherwise).
  EXPECT_FALSE(sink_.PutData(ToPacket(Sample{kVideoTrack, {0, 0, 1}, 0, true}, 0), kVideoTrack, true));
  EXPECT_FALSE(sink_.PutData(nullptr, kVideoTrack, true));
}

// Without a server, the tunnel fallback (RTMPT to port 80) is tried last and
// fails like the others.
TEST_F(SinkWithoutServerTest, TheTunnelFallbackIsTriedLast) {
  commontest::LogCapture log(1);
  RTMPSinkSettings settings = PublishSettings(port_);
  settings.allowFallbackTunnel = 1;
  EXPECT_NE(sink_.Init(&settings, nullptr), 0);
  // Init's result does not tell which ways were tried, so the log has to show that the tunnel
  // attempt was made.
  const std::string text = log.Text();
  EXPECT_NE(text.find("trying tunnel (RTMPT, port 80)"), std::string::npos) << text;
  EXPECT_FALSE(sink_.IsInited());
}

TEST_F(SinkWithoutServerTest, DefaultPortIsWrittenBackAndRtmpsFallbacksCleared) {
  // Port 0 asks for the scheme's default. Init writes into the caller's structure: 443 for rtmps,
  // and both fallback flags go from 1 to 0.
  RTMPSinkSettings settings = PublishSettings(0);
  settings.tcUrl = "rtmps://127.0.0.1/live";
  settings.secure = 1;
  settings.allowFallbackPorts = 1;
  settings.allowFallbackTunnel = 1;
  EXPECT_NE(sink_.Init(&settings, nullptr), 0);
  EXPECT_EQ(settings.port, 443);
  EXPECT_EQ(settings.allowFallbackPorts, 0);
  EXPECT_EQ(settings.allowFallbackTunnel, 0);
}

TEST_F(SinkWithoutServerTest, ReconnectOnStartOpensReconnectingWithZeroedStatistics) {
  ASSERT_EQ(sink_.SetStatusNotifyHandler(7, 9, nullptr), E_INVALIDARG);
  ASSERT_EQ(sink_.SetStatusNotifyHandler(7, 9, RecordHandlerCall), S_OK);
  RTMPSinkSettings settings = PublishSettings(port_);
  settings.reconnectOnStart = 1;
  settings.reconnectAttempts = 2;
  // Init returns 0 although the port refuses: with reconnectOnStart the sink opens in the
  // reconnecting state and leaves the connection to its tries.
  ASSERT_EQ(sink_.Init(&settings, nullptr), 0);
  ASSERT_TRUE(sink_.AddTrack(VideoFormat(), BS::kTrackVideo, nullptr));
  EXPECT_TRUE(sink_.IsInited());
  EXPECT_EQ(sink_.GetSinkStatus(), SINK_RECONNECTION);

  // A copy, because the running reconnection may add events. Status comes first, statistics
  // second, and the size check guards both indexes.
  const auto events = events_.Events();
  ASSERT_GE(events.size(), 2u);
  const std::string sinkId = "rtmp://127.0.0.1:" + std::to_string(port_) + "/live+test";
  EXPECT_EQ(events[0].code, EC_ORVA_RTMP_WRITER_STATUS);
  EXPECT_EQ(events[0].status, RTMPWriterReconnecting);
  EXPECT_EQ(events[0].sinkId, sinkId);
  EXPECT_EQ(events[1].code, EC_ORVA_RTMP_WRITER_STATS);
  EXPECT_EQ(events[1].sinkId, sinkId);
  RTMPWriterStatistics expected{};
  expected.output_buffer_size = 65536;  // slot 0 stays; slots 1 to 15 are zeroed
  EXPECT_EQ(std::memcmp(&events[1].statistics, &expected, sizeof(expected)), 0);
  ASSERT_FALSE(HandlerCalls().empty());
  EXPECT_EQ(HandlerCalls()[0].value1, 7u);
  EXPECT_EQ(HandlerCalls()[0].value2, 9u);
  EXPECT_EQ(HandlerCalls()[0].status, RTMPWriterReconnecting);

  // While the reconnection runs, data is taken and discarded (and track changes refused).
  ASSERT_TRUE(WaitUntil([&] { return !sink_.SetTrackActive(kVideoTrack, true); }));
  EXPECT_TRUE(sink_.PutData(ToPacket(Sample{kVideoTrack, {0, 0, 1, 0x65}, 0, true}, 0), kVideoTrack, true));
  EXPECT_EQ(sink_.GetQueuedCount(kVideoTrack), 0);

  // Both attempts fail: disconnected for good.
  ASSERT_TRUE(WaitUntil([&] { return sink_.GetSinkStatus() == SINK_ERROR; }));
  // One error for each of the two tries allowed by reconnectAttempts.
  EXPECT_EQ(moduleEvents_.CountStartingWith("error", "Reconnection failed: try "), 2);
  EXPECT_EQ(events_.Statuses().back(), RTMPWriterDisconnected);
  EXPECT_EQ(sink_.GetConnectionStatus(), RTMPWriterDisconnected);

  ASSERT_EQ(sink_.ClearStatusNotifyHandler(), S_OK);
  // The handler has already been called during the reconnection, so the check is that the count
  // does not grow, not that it is zero.
  const size_t calls = HandlerCalls().size();
  sink_.SendCurrentStatusEvent();
  EXPECT_EQ(HandlerCalls().size(), calls);
}

TEST_F(SinkWithoutServerTest, AnObserverFailureKeepsTheHandlerFromBeingCalled) {
  // A local object that ends before sink_ does, so the sink must not keep pointing to it; the
  // later SetEventObserver(nullptr) takes care of that too.
  struct FailingObserver : NotifyEventObserver {
    HRESULT NotifyEvent(LONG, LONG_PTR, LONG_PTR) override { return E_FAIL; }
  } failing;
  sink_.SetEventObserver(&failing);
  ASSERT_EQ(sink_.SetStatusNotifyHandler(1, 2, RecordHandlerCall), S_OK);
  // The observer is notified before the handler, and its E_FAIL ends the notification there.
  sink_.SendCurrentStatusEvent();
  EXPECT_TRUE(HandlerCalls().empty());

  sink_.SetEventObserver(nullptr);  // no observer: the handler still runs
  sink_.SendCurrentStatusEvent();
  // Exactly one call: the first send was stopped by the observer and only the second got through.
  // The sink was never opened, hence Disconnected.
  ASSERT_EQ(HandlerCalls().size(), 1u);
  EXPECT_EQ(HandlerCalls()[0].status, RTMPWriterDisconnected);
}

}  // namespace
}  // namespace sinktest
