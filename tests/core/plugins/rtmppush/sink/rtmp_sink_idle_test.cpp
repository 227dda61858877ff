// The multiplex thread of an open sink with nothing queued sleeps until the
// next statistics point or the next event: statistics keep their cadence.
#include <gtest/gtest.h>

#include "common/registry_settings.h"
#include "sink_test_support.h"

namespace sinktest {
namespace {

class SinkIdleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(nginx_.Started()) << nginx_.ErrorLog(); }

  void OpenIdle(int statisticsMs) {
    setRegistryDword(kRtmpSinkRegistryKey, L"NotifyStatisticsTime", statisticsMs);
    sink_.SetEventObserver(&events_);
    OpenWithBothTracks(sink_, PublishSettings(nginx_.Port()));
  }

  orvatest::NginxRtmpServer nginx_;
  EventRecorder events_;
  CRTMPSink sink_;
};

TEST_F(SinkIdleTest, StatisticsPointsKeepTheirCadenceWithNothingQueued) {
  OpenIdle(100);
  // Six points take 600 ms; a thread that slept past them for a second at a time would have three by the limit.
  EXPECT_TRUE(WaitUntil([&] { return events_.Count(EC_ORVA_RTMP_WRITER_STATS) >= 6; }))
      << events_.Count(EC_ORVA_RTMP_WRITER_STATS) << " statistics events";
  sink_.Close();
}

}  // namespace
}  // namespace sinktest
