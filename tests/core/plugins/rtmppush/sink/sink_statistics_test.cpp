#include "core/plugins/rtmppush/sink/sink_statistics.h"

#include <gtest/gtest.h>

namespace {

TEST(SinkStatisticsTest, OutputBitrateBetweenTwoPoints) {
  CStatisticsMeter meter;
  RTMPWriterStatistics record{};
  StatisticsSample sample;
  sample.now = 1000;
  sample.bytesSent = 100000;
  meter.Update(sample, 0, &record);
  sample.now = 2000;
  sample.bytesSent = 350000;
  meter.Update(sample, 0, &record);
  EXPECT_EQ(record.output_bitrate, 2000000);
  EXPECT_EQ(meter.LastTime(), 2000);
}

TEST(SinkStatisticsTest, ClockThatDidNotAdvanceGivesZeroRates) {
  CStatisticsMeter meter;
  RTMPWriterStatistics record{};
  record.output_bitrate = 77;
  StatisticsSample sample;
  sample.now = 0;
  sample.bytesSent = 5000;
  sample.ack.packetsAcknowledged = 10;
  sample.ack.payloadSent = 1000;
  meter.Update(sample, 1000, &record);
  EXPECT_EQ(record.output_bitrate, 0);
  // 10 packets x 1000 bytes x 8000 / 10000000 ms.
  EXPECT_EQ(record.output_bitrate2, 8);
  EXPECT_EQ(record.output_bitrate3, 0);
}

TEST(SinkStatisticsTest, AcknowledgementValuesOnlyWhenPacketsWereAcknowledged) {
  CStatisticsMeter meter;
  RTMPWriterStatistics record{};
  StatisticsSample sample;
  sample.now = 500;
  sample.ack.packetsAcknowledged = 4;
  sample.ack.payloadSent = 50000;
  sample.ack.rtt = 12;
  meter.Update(sample, 1400, &record);
  EXPECT_EQ(record.output_bitrate2, 4 * 1400 * 8 * 1000 / 500);
  EXPECT_EQ(record.output_bitrate3, 50000 * 8 * 1000 / 500);
  EXPECT_EQ(record.packetsRtt, 12);

  sample.now = 1000;  // nothing newly acknowledged
  meter.Update(sample, 1400, &record);
  EXPECT_EQ(record.output_bitrate2, 0);
  EXPECT_EQ(record.output_bitrate3, 0);

  // Without an observer every acknowledgement slot is 0.
  CStatisticsMeter plain;
  RTMPWriterStatistics empty{};
  StatisticsSample none;
  none.now = 1000;
  plain.Update(none, 1400, &empty);
  EXPECT_EQ(empty.output_bitrate2, 0);
  EXPECT_EQ(empty.output_bitrate3, 0);
  EXPECT_EQ(empty.packetsRtt, 0);
}

TEST(SinkStatisticsTest, ServerRateIsKeptUntilTheCountGrows) {
  CStatisticsMeter meter;
  RTMPWriterStatistics record{};
  StatisticsSample sample;
  sample.now = 1000;
  sample.serverBytes = 30000;
  meter.Update(sample, 0, &record);
  EXPECT_EQ(record.clientBytesReceived, 30000);
  sample.now = 3000;  // same count: the rate stays
  meter.Update(sample, 0, &record);
  EXPECT_EQ(record.clientBytesReceived, 30000);
  sample.now = 5000;
  sample.serverBytes = 70000;  // 40000 bytes over the 4000 ms since the count last grew
  meter.Update(sample, 0, &record);
  EXPECT_EQ(record.clientBytesReceived, 10000);
}

TEST(SinkStatisticsTest, UnitsSentSinceThePreviousPoint) {
  CStatisticsMeter meter;
  RTMPWriterStatistics record{};
  StatisticsSample sample;
  sample.now = 1000;
  sample.videoUnitsSent = 25;
  sample.audioUnitsSent = 47;
  meter.Update(sample, 0, &record);
  sample.now = 2000;
  sample.videoUnitsSent = 50;
  sample.audioUnitsSent = 94;
  meter.Update(sample, 0, &record);
  EXPECT_EQ(record.videoPacketsSent, 25);
  EXPECT_EQ(record.audioPacketsSent, 47);
}

TEST(SinkStatisticsTest, ANewConnectionCountsItsBytesFromZero) {
  CStatisticsMeter meter;
  RTMPWriterStatistics record{};
  StatisticsSample sample;
  sample.now = 1000;
  sample.bytesSent = 900000;
  meter.Update(sample, 0, &record);
  meter.RestartClock();
  sample.now = 1000;
  sample.bytesSent = 125000;  // the TCP client counts from 0 again
  meter.Update(sample, 0, &record);
  EXPECT_EQ(record.output_bitrate, 1000000);
}

TEST(SinkStatisticsTest, InputBitrate) {
  EXPECT_EQ(InputBitrate(250000, 1000), 2000000);
  EXPECT_EQ(InputBitrate(250000, 0), 0);
}

}  // namespace
