// What the RTMP publishing sink reports about its connection: the connection
// status, the statistics record, the graph event codes that carry them, the
// host's status callback and the observer through which the sink raises its
// graph events (the writer filter forwards them to its graph).
#pragma once

#include <cstddef>

#include "winbase/hresult.h"
#include "winbase/types.h"

// A signed 32-bit value; graph events point at it.
enum RTMPConnectionStatus : LONG {
  RTMPWriterConnected = 0,
  RTMPWriterDisconnected = 1,
  RTMPWriterReconnecting = 2,
};

// Sixteen 32-bit slots; a 64-bit value takes two slots, low half first.
struct RTMPWriterStatistics {
  LONG output_buffer_size;      // send buffer size of the settings (0 over RTMPT)
  LONG output_buffer_fillness;  // bytes waiting in the send buffer
  LONGLONG output_bitrate;      // bit/s the socket took
  LONGLONG output_bitrate2;     // bit/s by acknowledged packets x packet size
  LONGLONG output_bitrate3;     // bit/s by acknowledged payload bytes
  LONG packetsRtt;              // smoothed round-trip time, ms
  LONG clientBytesReceived;     // bytes/s the server acknowledges
  LONG buffered_audio_packets;  // queued audio access units
  LONG buffered_video_packets;  // queued video access units
  LONG audio_bitrate;           // audio input bit/s
  LONG video_bitrate;           // video input bit/s
  LONG audioPacketsSent;        // since the previous statistics point
  LONG videoPacketsSent;
};
static_assert(sizeof(RTMPWriterStatistics) == 64, "the statistics record is 64 bytes");
static_assert(offsetof(RTMPWriterStatistics, output_bitrate) == 2 * 4);
static_assert(offsetof(RTMPWriterStatistics, packetsRtt) == 8 * 4);
static_assert(offsetof(RTMPWriterStatistics, videoPacketsSent) == 15 * 4);

// Slots 10 and 11 before the multiplex thread has counted the queues ("N/A").
inline constexpr LONG kStatisticsNotAvailable = 2147483647;

// Parameter 1 points at the sink's RTMPConnectionStatus, parameter 2 at the sink id text.
inline constexpr LONG EC_ORVA_RTMP_WRITER_STATUS = 0x80B5;
// Parameter 1 points at the sink's RTMPWriterStatistics, parameter 2 at the sink id text.
inline constexpr LONG EC_ORVA_RTMP_WRITER_STATS = 0x80B3;

// The host's status callback, called with its two values after every status event.
using RTMPStatusNotifyHandler = HRESULT (*)(DWORD value1, DWORD value2, RTMPConnectionStatus status);

// Receives the sink's graph events. The pointed-to values belong to the sink:
// a receiver copies them during the call.
class NotifyEventObserver {
 public:
  virtual HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;

 protected:
  ~NotifyEventObserver() = default;
};
