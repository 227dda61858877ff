// Codec statistics on a counter the test moves: reports at the first state
// change after the interval, forced at Stop, counts and the sink's answer;
// and the filter's statistics event through the graph.
#include "core/plugins/decoders/videofilter/codec_statistics.h"

#include <gtest/gtest.h>

namespace {

// A counter of 1000 ticks per second (one tick a millisecond).
struct FakeCounter {
  LONGLONG now = 5000;
  CCodecStatistics::Clock Clock() {
    return {[this] { return now; }, [] { return LONGLONG{1000}; }};
  }
};

struct RecordingSink : ICodecStatisticsSink {
  bool OnStatistics(const CodecStatisticsReport* report) override {
    reports.push_back(*report);
    return answer;
  }
  std::vector<CodecStatisticsReport> reports;
  bool answer = true;
};

TEST(CodecStatisticsTest, AnIntervalIsReportedAtTheFirstStateChangeAfterItRanOut) {
  FakeCounter counter;
  RecordingSink sink;
  CCodecStatistics statistics(counter.Clock());
  statistics.Init(&sink);
  statistics.Start(1000);
  // A frame every 40 ms: 10 ms processing, 5 ms delivering, idle otherwise.
  for (int frame = 0; frame < 30 && sink.reports.empty(); ++frame) {
    statistics.Count(CCodecStatistics::kIn, 1);
    statistics.SetState(CCodecStatistics::kProcessing, false);
    counter.now += 10;
    statistics.SetState(CCodecStatistics::kDelivering, false);
    counter.now += 5;
    statistics.Count(CCodecStatistics::kOut, 1);
    statistics.SetState(CCodecStatistics::kIdle, false);
    counter.now += 25;
  }
  ASSERT_EQ(sink.reports.size(), 1u);
  const CodecStatisticsReport& report = sink.reports[0];
  EXPECT_GE(report.Interval, 1000);
  EXPECT_LE(report.Interval, 1040);
  EXPECT_EQ(report.In, 26);  // the report came inside frame 26's processing
  EXPECT_EQ(report.Out, 25);
  EXPECT_EQ(report.Idle + report.Process + report.Deliver, report.Interval);
  EXPECT_EQ(report.Process, 25 * 10);
}

TEST(CodecStatisticsTest, StopReportsTheRestAndAStoppedObjectCountsNothing) {
  FakeCounter counter;
  RecordingSink sink;
  CCodecStatistics statistics(counter.Clock());
  statistics.Init(&sink);
  statistics.Count(CCodecStatistics::kIn, 5);  // not running yet
  statistics.Start(0);                         // below 1 ms: nothing starts
  EXPECT_FALSE(statistics.Running());
  statistics.Start(1000);
  statistics.Count(CCodecStatistics::kDrop, -3);
  statistics.Count(CCodecStatistics::kFail, 2);
  counter.now += 7;
  statistics.Stop();
  ASSERT_EQ(sink.reports.size(), 1u);
  EXPECT_EQ(sink.reports[0].Interval, 7);
  EXPECT_EQ(sink.reports[0].Idle, 7);
  EXPECT_EQ(sink.reports[0].In, 0);
  EXPECT_EQ(sink.reports[0].Drop, 0);
  EXPECT_EQ(sink.reports[0].Fail, 2);
  statistics.SetState(CCodecStatistics::kProcessing, true);
  EXPECT_EQ(sink.reports.size(), 1u);
}

TEST(CodecStatisticsTest, ACounterWithoutFrequencyAccumulatesButNeverReports) {
  LONGLONG now = 0;
  RecordingSink sink;
  CCodecStatistics statistics({[&] { return now; }, [] { return LONGLONG{0}; }});
  statistics.Init(&sink);
  statistics.Start(10);
  now += 100;
  statistics.SetState(CCodecStatistics::kProcessing, true);
  statistics.Stop();
  EXPECT_TRUE(sink.reports.empty());
}

}  // namespace
