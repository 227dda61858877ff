// The arithmetic of the RTMP writer's statistics record: from the counters
// read at one statistics point and those kept from the previous point, the
// output bitrates, the acknowledgement values, the server's acknowledgement
// rate and the units sent in between. No locks: the sink calls it under its
// sink lock.
#pragma once

#include "core/plugins/rtmppush/net/tcp_sniffer.h"
#include "core/plugins/rtmppush/sink/rtmp_sink_events.h"
#include "winbase/types.h"

// The counters read at one statistics point.
struct StatisticsSample {
  LONGLONG now = 0;            // sink clock, ms
  LONG bufferFillness = 0;     // bytes in the send buffer
  ULONGLONG bytesSent = 0;     // bytes the socket took since the connection began
  PortPairStats ack;           // the acknowledgement observer's counters (0 without one)
  ULONGLONG serverBytes = 0;   // byte count the server last acknowledged
  LONGLONG videoUnitsSent = 0; // totals since the sink opened
  LONGLONG audioUnitsSent = 0;
};

class CStatisticsMeter {
 public:
  // Everything measured from clock 0 and zero counters (opening, reconnection).
  void Reset();
  // The next point measures the bytes sent from 0 (a new connection counts anew).
  void ForgetBytesSent() { previous_bytes_sent_ = 0; }
  // The clock restarted from 0.
  void RestartClock() { last_time_ = 0; }
  LONGLONG LastTime() const { return last_time_; }

  // Fills slots 1 to 9, 14 and 15 of `record` and moves the point to the
  // sample. `packetSize` is the output packet size the sink opened with.
  void Update(const StatisticsSample& sample, LONG packetSize, RTMPWriterStatistics* record);

 private:
  ULONGLONG previous_bytes_sent_ = 0;  // m_iPreviousDataSent
  LONGLONG last_time_ = 0;
  ULONGLONG previous_acknowledged_ = 0;
  ULONGLONG previous_payload_ = 0;
  ULONGLONG previous_server_bytes_ = 0;
  LONGLONG previous_server_time_ = 0;
  LONG server_rate_ = 0;
  LONGLONG previous_video_sent_ = 0;
  LONGLONG previous_audio_sent_ = 0;
};

// bits x 1000 / elapsed ms, in double precision, truncated.
LONGLONG BitsPerSecond(ULONGLONG bytes, LONGLONG elapsedMs);

// A track's input bitrate between two rate points (decode times, ms): 0 when no time passed.
LONG InputBitrate(LONGLONG bytes, LONGLONG elapsedMs);
