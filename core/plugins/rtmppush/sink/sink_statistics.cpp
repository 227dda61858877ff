/*
 * Turns running totals into rates and per-interval counts. Update subtracts the totals saved at
 * the previous call from those in the sample, writes the results to the record and then saves the
 * sample's totals, so saving must come after the arithmetic. Byte and acknowledgement totals that
 * have dropped are measured from 0 again, which keeps the unsigned differences from wrapping.
 */
#include "core/plugins/rtmppush/sink/sink_statistics.h"

#include "common/debuglog.h"

namespace {

// The elapsed time used when the clock did not advance, so the rates come out near 0.
constexpr LONGLONG kElapsedWhenStalled = 10000000;

}  // namespace

// elapsedMs must not be 0; Update passes only positive values. 125000 bytes in 1000 ms give
// 1000000 bits per second.
LONGLONG BitsPerSecond(ULONGLONG bytes, LONGLONG elapsedMs) {
  return static_cast<LONGLONG>(static_cast<double>(bytes) * 8.0 * 1000.0 / static_cast<double>(elapsedMs));
}

// Also 0 when decode times run backwards. 5000 bytes over 40 ms give 1000000.
LONG InputBitrate(LONGLONG bytes, LONGLONG elapsedMs) {
  if (elapsedMs <= 0) return 0;
  return static_cast<LONG>(bytes * 8 * 1000 / elapsedMs);
}

void CStatisticsMeter::Reset() { *this = CStatisticsMeter{}; }

void CStatisticsMeter::Update(const StatisticsSample& sample, LONG packetSize, RTMPWriterStatistics* record) {
  record->output_buffer_fillness = sample.bufferFillness;
  orvaDbgLog(TRACE, 5,
             L"SendStatistics m_iPreviousDataSent: size: packetsSent: packetsReceived: packetsAcknowledged: "
             L"packetsRtt: LastTimeRtmpStatsSent:");
  orvaDbgLog(TRACE, 5, L"SendStatistics  %lld, %lld, %lld, %lld, %lld, %lu ms, %lld", previous_bytes_sent_,
             sample.bytesSent, sample.ack.packetsSent, sample.ack.packetsReceived, sample.ack.packetsAcknowledged,
             static_cast<unsigned long>(sample.ack.rtt), last_time_);

  // A new connection counts its bytes from 0.
  if (sample.bytesSent < previous_bytes_sent_) previous_bytes_sent_ = 0;
  LONGLONG elapsed = sample.now - last_time_;
  if (elapsed > 0) {
    record->output_bitrate = BitsPerSecond(sample.bytesSent - previous_bytes_sent_, elapsed);
  } else {
    orvaDbgLog(TRACE, 1, L"SendStatistics Warning : divisor 0?");
    record->output_bitrate = 0;
    // The two acknowledged rates below still divide by this.
    elapsed = kElapsedWhenStalled;
  }
  if (record->output_bitrate == 0) {
    orvaDbgLog(TRACE, 3, L"SendStatistics Warning: output_bitrate = 0 ? size %lld - prev %lld, time: %lld %lld",
               sample.bytesSent, previous_bytes_sent_, sample.now, last_time_);
  }

  orvaDbgLog(TRACE, 5, L"SendStatistics payloadSent: %lld, m_previousPayloadSent: %lld", sample.ack.payloadSent,
             previous_payload_);
  // Either counter dropping resets both, as they come from one observer.
  if (sample.ack.packetsAcknowledged < previous_acknowledged_ || sample.ack.payloadSent < previous_payload_) {
    previous_acknowledged_ = 0;  // a new connection's observer
    previous_payload_ = 0;
  }
  if (sample.ack.packetsAcknowledged > previous_acknowledged_) {
    const ULONGLONG packets = sample.ack.packetsAcknowledged - previous_acknowledged_;
    // An estimate that counts each acknowledged packet as full: 100 packets of 1400 bytes in 1000
    // ms give 1120000.
    record->output_bitrate2 = BitsPerSecond(packets * static_cast<ULONGLONG>(packetSize), elapsed);
    record->output_bitrate3 = BitsPerSecond(sample.ack.payloadSent - previous_payload_, elapsed);
  } else {
    record->output_bitrate2 = 0;
    record->output_bitrate3 = 0;
  }
  record->packetsRtt = sample.ack.rtt;
  previous_bytes_sent_ = sample.bytesSent;
  last_time_ = sample.now;
  previous_acknowledged_ = sample.ack.packetsAcknowledged;
  previous_payload_ = sample.ack.payloadSent;

  if (sample.serverBytes < previous_server_bytes_) previous_server_bytes_ = 0;  // a new connection
  // Without a new acknowledgement the last rate stands, and the next one is averaged over the
  // whole gap. It is in bytes: 2500000 more after 5000 ms give 500000 per second.
  if (sample.serverBytes > previous_server_bytes_) {
    if (sample.now > previous_server_time_) {
      server_rate_ = static_cast<LONG>(static_cast<LONGLONG>(sample.serverBytes - previous_server_bytes_) * 1000 /
                                       (sample.now - previous_server_time_));
    }
    previous_server_bytes_ = sample.serverBytes;
    previous_server_time_ = sample.now;
  }
  record->clientBytesReceived = server_rate_;

  // Nothing handles a drop here, so these totals may restart only together with Reset.
  record->videoPacketsSent = static_cast<LONG>(sample.videoUnitsSent - previous_video_sent_);
  record->audioPacketsSent = static_cast<LONG>(sample.audioUnitsSent - previous_audio_sent_);
  previous_video_sent_ = sample.videoUnitsSent;
  previous_audio_sent_ = sample.audioUnitsSent;
}
