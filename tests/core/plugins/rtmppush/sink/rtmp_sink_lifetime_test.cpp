// The sink's end while a worker thread still runs its code: a reconnect
// attempt stuck in a connect outlives the worker's stop time-out.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "../../../../common/log_capture.h"
#include "common/registry_settings.h"
#include "sink_test_support.h"
#include "support/loopback.h"

namespace sinktest {
namespace {

// The stop time-out is process-wide: every sink sets it from the registry
// (or its default) when it opens, so no test sees another's value.
class SinkLifetimeTest : public ::testing::Test {};

// The reconnect worker is in a 4 s connect when the sink goes; its stop gives
// up after 100 ms and the 2 s grace and abandons it. The sink is freed only
// once the worker has finished its attempt.
TEST_F(SinkLifetimeTest, DestructionWaitsForAReconnectWorkerPastItsStopTimeOut) {
  setRegistryDword(kRtmpSinkRegistryKey, L"ReconnectTimeout", 100);
  setRegistryDword(kRtmpSinkRegistryKey, L"WaitDelay", 50);
  orvatest::FullBacklogListener listener;
  ModuleEvents events;
  commontest::LogCapture log(1);
  // On the heap, so a sanitizer sees any touch of the freed sink.
  auto sink = std::make_unique<CRTMPSink>();
  RTMPSinkSettings settings = PublishSettings(listener.Port());
  settings.connectTimeoutS = 4;
  settings.reconnectOnStart = 1;
  settings.reconnectInterval = 100;
  ASSERT_EQ(sink->Init(&settings, nullptr), 0);
  ASSERT_TRUE(WaitUntil([&] { return log.Text().find("ReconnectAttempt") != std::string::npos; }));
  sink.reset();
  const std::string text = log.Text();
  EXPECT_NE(text.find("***WARNING: Terminating Thread"), std::string::npos) << "the stop did not time out";
  EXPECT_NE(text.find("CRTMPSink warning: waiting for 1 abandoned thread(s)"), std::string::npos);
  EXPECT_EQ(events.CountStartingWith("error", "Reconnection failed"), 1);
}

}  // namespace
}  // namespace sinktest
