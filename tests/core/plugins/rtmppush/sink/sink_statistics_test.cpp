/*
 * Feeds running totals of bytes, packets and units to a CStatisticsMeter and checks the rates it
 * writes into an RTMPWriterStatistics record. A table row holds a series of points; each goes
 * through SampleAt into Update, and the record is compared once, after the last point. The meter
 * keeps state between updates, so a row's result depends on the order of its points. InputBitrate
 * is checked on its own.
 */
#include "core/plugins/rtmppush/sink/sink_statistics.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The counters of one statistics point.
struct Point {
  LONGLONG now = 0;
  // A running total, not an amount per point: 100000 and then 350000 means 250000 bytes sent in
  // between.
  ULONGLONG bytesSent = 0;
  ULONGLONG packetsAcknowledged = 0;
  ULONGLONG payloadAcknowledged = 0;
  DWORD rtt = 0;
  ULONGLONG serverBytes = 0;
  LONGLONG videoUnits = 0;
  LONGLONG audioUnits = 0;
  bool clockRestartedBefore = false;
};

// The record's slots after the last point.
struct Slots {
  // The table fills these fields by position, so reordering them would shift expectations between
  // slots.
  LONGLONG outputBitrate;
  // Counts whole packets of the row's packetSize: 4 packets of 1400 bytes in 500 ms give 4 * 1400
  // * 8 * 2 = 89600 bit/s.
  LONGLONG acknowledgedPacketBitrate;
  LONGLONG acknowledgedPayloadBitrate;
  LONG rtt;
  // In bytes per second, unlike the bitrates: 40000 more bytes over the 4000 ms since the count
  // last grew give 10000.
  LONG serverRate;
  LONG videoUnits;
  LONG audioUnits;
};

struct MeterCase {
  const char* name;
  LONG packetSize;
  std::vector<Point> points;
  Slots expected;
};

// The point's payloadAcknowledged goes into ack.payloadSent, from which output_bitrate3 is
// derived.
StatisticsSample SampleAt(const Point& point) {
  StatisticsSample sample;
  sample.now = point.now;
  sample.bytesSent = point.bytesSent;
  sample.ack.packetsAcknowledged = point.packetsAcknowledged;
  sample.ack.payloadSent = point.payloadAcknowledged;
  sample.ack.rtt = point.rtt;
  sample.serverBytes = point.serverBytes;
  sample.videoUnitsSent = point.videoUnits;
  sample.audioUnitsSent = point.audioUnits;
  return sample;
}

TEST(SinkStatisticsTest, RecordAfterASeriesOfPoints) {
  const MeterCase cases[] = {
      {"output bitrate between two points", 0,
       {{.now = 1000, .bytesSent = 100000}, {.now = 2000, .bytesSent = 350000}},
       {2000000, 0, 0, 0, 0, 0, 0}},
      {"a clock that did not advance gives 0 and divides the acknowledged bytes by 10000000 ms", 1000,
       {{.now = 0, .bytesSent = 5000, .packetsAcknowledged = 10, .payloadAcknowledged = 1000}},
       {0, 8, 0, 0, 0, 0, 0}},
      {"acknowledged packets and payload", 1400,
       {{.now = 500, .packetsAcknowledged = 4, .payloadAcknowledged = 50000, .rtt = 12}},
       {0, 89600, 800000, 12, 0, 0, 0}},
      {"nothing newly acknowledged", 1400,
       {{.now = 500, .packetsAcknowledged = 4, .payloadAcknowledged = 50000, .rtt = 12},
        {.now = 1000, .packetsAcknowledged = 4, .payloadAcknowledged = 50000, .rtt = 12}},
       {0, 0, 0, 12, 0, 0, 0}},
      {"no acknowledgement observer", 1400, {{.now = 1000}}, {0, 0, 0, 0, 0, 0, 0}},
      {"server rate from the first count", 0, {{.now = 1000, .serverBytes = 30000}}, {0, 0, 0, 0, 30000, 0, 0}},
      {"server rate kept while the count stays", 0,
       {{.now = 1000, .serverBytes = 30000}, {.now = 3000, .serverBytes = 30000}},
       {0, 0, 0, 0, 30000, 0, 0}},
      {"server rate over the time since the count last grew", 0,
       {{.now = 1000, .serverBytes = 30000}, {.now = 3000, .serverBytes = 30000}, {.now = 5000, .serverBytes = 70000}},
       {0, 0, 0, 0, 10000, 0, 0}},
      {"units sent since the previous point", 0,
       {{.now = 1000, .videoUnits = 25, .audioUnits = 47}, {.now = 2000, .videoUnits = 50, .audioUnits = 94}},
       {0, 0, 0, 0, 0, 25, 47}},
      {"a new connection counts its bytes from 0", 0,
       {{.now = 1000, .bytesSent = 900000}, {.now = 1000, .bytesSent = 125000, .clockRestartedBefore = true}},
       {1000000, 0, 0, 0, 0, 0, 0}},
  };
  for (const MeterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new meter for each row, so no totals carry over from the row before.
    CStatisticsMeter meter;
    RTMPWriterStatistics record{};
    record.output_bitrate = 77;  // every slot is written, none kept from before
    for (const Point& point : c.points) {
      // Must come before Update: the total falls from 900000 to 125000 here, and only a restarted
      // clock makes that 125000 bytes in 1000 ms, or 1000000 bit/s.
      if (point.clockRestartedBefore) meter.RestartClock();
      meter.Update(SampleAt(point), c.packetSize, &record);
    }
    EXPECT_EQ(record.output_bitrate, c.expected.outputBitrate);
    EXPECT_EQ(record.output_bitrate2, c.expected.acknowledgedPacketBitrate);
    EXPECT_EQ(record.output_bitrate3, c.expected.acknowledgedPayloadBitrate);
    EXPECT_EQ(record.packetsRtt, c.expected.rtt);
    EXPECT_EQ(record.clientBytesReceived, c.expected.serverRate);
    EXPECT_EQ(record.videoPacketsSent, c.expected.videoUnits);
    EXPECT_EQ(record.audioPacketsSent, c.expected.audioUnits);
    EXPECT_EQ(meter.LastTime(), c.points.back().now);
  }
}

TEST(SinkStatisticsTest, InputBitrate) {
  EXPECT_EQ(InputBitrate(250000, 1000), 2000000);
  // A duration of 0 gives 0 instead of a division by zero.
  EXPECT_EQ(InputBitrate(250000, 0), 0);
}

}  // namespace
