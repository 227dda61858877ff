// The transport stream packetizer: writes one 188-byte packet at a time into
// an output buffer of whole packets, from an access unit or a table section
// of a track (PES header at the start of a unit, adaptation field with PCR,
// random_access_indicator and stuffing where needed, the track's continuity
// counter), null packets for a constant mux rate, and PCR-only packets when
// no packet of the PCR track comes in time. It keeps the clocks and counts
// the PCR decisions need: at variable rate a PCR track carries the mux clock
// once per PCR interval; at constant rate it carries the packet clock once
// 100 packets went by (fewer below 1504000 bit/s, so that PCRs stay within
// 100 ms), and the PCR is held behind the decode times of the units written
// when the content needs more than the mux rate.
//
// Threads: the transport stream sink owns one and calls it on its multiplex
// thread under its sink lock; the packetizer itself takes no lock.
#pragma once

#include <limits>
#include <memory>
#include <optional>

#include "core/plugins/tspush/mux/ts_packet.h"
#include "winbase/types.h"
#include "writer/base_sink.h"
#include "writer/media_packet.h"

struct TsPacketizerSettings {
  LONG datagram_size = 1316;   // output buffer bytes; it holds datagram_size / 188 packets
  double pcr_interval = 0.02;  // s of mux clock between PCRs at variable rate
  LONG mux_rate = 0;           // bit/s; 0 (or less) means variable rate
  LONG mux_rate_scope_ms = 0;  // shortest time between two bit-rate checks at constant rate
};

class CTsPacketizer {
 public:
  // Allocates the output buffer and starts a new stream: the buffer is empty,
  // the mux clock 0, the last PCR time -1, the constant-rate PCR time 0 and
  // every count 0. False, with no buffer, when the buffer would not hold one
  // packet or the memory cannot be had.
  bool Open(const TsPacketizerSettings& settings);
  // Frees the output buffer; packets still in it are dropped.
  void Close();

  // Writes the next packet of `unit` (a media access unit when `pes` and
  // `media`; a table section when both are false: payload only, the rest of
  // the packet 0xFF) into the next free slot of the buffer, and counts it
  // there. The track's data, an MPEG2TSSpecificData (no other kind), tells where the unit stands; the
  // unit is finished when its bytes_sent reaches the unit's size, and the
  // caller then frees it and sets bytes_sent to 0. False, writing nothing,
  // when the buffer is full or the track, its data or the unit is missing.
  bool PacketizeTrackData(BS::track_t* track, const BS::MediaPacket* unit, bool pes, bool media);
  // Writes a null packet into the next free slot; false when the buffer is full.
  bool WritePadding();

  // Whether a PCR-only packet must go out before the next packet, a packet of
  // `next` (null for a null packet): at constant rate when the next packet is
  // the last one within 100 ms of the previous PCR and cannot carry a PCR
  // itself; at variable rate when the mux clock is more than 100 ms (and at
  // most 1 s: a longer step is a jump of the times) past the last PCR. The
  // sink asks before every packet and writes PCR-only packets while it holds.
  bool NeedsPcrPacket(const BS::track_t* next) const;
  // Writes a packet of the PCR track's PID with only an adaptation field and
  // the PCR: at constant rate the packet clock, at variable rate 100 ms after
  // the last PCR (at most the mux clock; the mux clock after a reset). The
  // track's continuity counter stays (no payload). False, writing nothing,
  // when the buffer is full or the track or its data is missing.
  bool WritePcrPacket(BS::track_t* pcrTrack);

  // The output buffer: PacketsInBuffer() x 188 bytes are ready to send.
  const BYTE* Buffer() const { return buffer_.get(); }
  LONG PacketsInBuffer() const { return packets_in_buffer_; }
  LONG PacketsPerBuffer() const { return packets_per_buffer_; }
  bool IsBufferFull() const { return packets_in_buffer_ >= packets_per_buffer_; }
  // The buffer has been handed out; packets start again at its first slot.
  void EmptyBuffer() { packets_in_buffer_ = 0; }
  // When the buffer is due at the receiver (s, the clock its PCRs run on): at
  // constant rate the packet clock of its first packet; at variable rate the
  // first PCR it carries, else the mux clock of its first packet. Network
  // output sends each buffer at that time, so datagrams arrive as their PCRs
  // say (evenly by the mux rate at constant rate).
  double BufferTime() const { return buffer_time_; }

  // The mux clock (s): the decode time of the last unit that drove it; PCRs
  // at variable rate carry it.
  void SetMuxClock(double seconds) { mux_clock_ = seconds; }
  double MuxClock() const { return mux_clock_; }
  // Time of the last PCR at variable rate, of the last bit-rate check at
  // constant rate; -1 when none since the last reset.
  double LastPcrTime() const { return last_pcr_time_; }
  // The next PCR decision starts afresh: at variable rate the next packet of
  // a PCR track carries one.
  void ResetLastPcrTime() { last_pcr_time_ = -1.0; }
  // The PCR clock of a constant-rate stream (s), from the packets written.
  double ConstantRatePcrTime() const { return constant_rate_pcr_time_; }
  // The constant-rate clock after the packets written so far (s): the last
  // PCR's time plus the mux rate's time for the packets since. The sink writes
  // null packets while it is behind the mux clock.
  double PacketClock() const;
  bool IsConstantRate() const { return mux_rate_ > 0; }
  LONGLONG NullPackets() const { return null_packets_; }
  // Bits written minus bits the mux rate allows, summed over the checks.
  LONG BitBalance() const { return bit_balance_; }

 private:
  // The PCR (s) this packet of a PCR track carries, if any. In line, with the
  // variable-rate check: it runs for every packet of the PCR track, and an
  // optional returned from a call went through memory (a store-forwarding
  // stall per packet).
  std::optional<double> DecidePcr() { return IsConstantRate() ? DecideConstantRatePcr() : DecideVariableRatePcr(); }
  // A mux clock below 0 (decode times before the first unit's) gives no PCR:
  // it cannot be written, and a 0 in its place would come twice.
  std::optional<double> DecideVariableRatePcr() {
    if (mux_clock_ < 0.0 || mux_clock_ - last_pcr_time_ < pcr_interval_) return std::nullopt;
    return TakeVariableRatePcr();
  }
  // The variable-rate PCR of the packet being written: the mux clock.
  double TakeVariableRatePcr();
  std::optional<double> DecideConstantRatePcr();
  // The constant-rate PCR of the packet being written; resets the packet count.
  double TakeConstantRatePcr();
  double HeldBehindDecodeTimes(double packetClock);
  void CheckConstantRate();
  BYTE* NextSlot() { return buffer_.get() + static_cast<size_t>(packets_in_buffer_) * kTsPacketSize; }
  // The time a packet written now is due; the buffer's time when it is its first.
  double DueTime() const { return IsConstantRate() ? PacketClock() : mux_clock_; }
  void NoteDueTime(double due) {
    if (packets_in_buffer_ != 0) return;
    buffer_time_ = due;
    buffer_has_pcr_ = false;
  }
  void NotePcr(double pcr) {
    if (IsConstantRate() || buffer_has_pcr_) return;
    buffer_time_ = pcr;
    buffer_has_pcr_ = true;
  }

  std::unique_ptr<BYTE[]> buffer_;
  LONG packets_per_buffer_ = 0;
  LONG packets_in_buffer_ = 0;
  double buffer_time_ = 0.0;  // s, see BufferTime
  bool buffer_has_pcr_ = false;
  double pcr_interval_ = 0.02;
  LONG mux_rate_ = 0;
  LONG mux_rate_scope_ms_ = 0;
  LONGLONG packets_per_constant_rate_pcr_ = 100;  // packets from one constant-rate PCR to the next

  double mux_clock_ = 0.0;
  double last_pcr_time_ = -1.0;
  double constant_rate_pcr_time_ = 0.0;
  LONGLONG packets_since_pcr_ = 0;         // every packet, null packets included
  LONGLONG packets_since_rate_check_ = 0;  // data and table packets
  LONG bit_balance_ = 0;
  LONGLONG null_packets_ = 0;
  // The earliest decode time (s, as written) of the units with packets since
  // the last constant-rate PCR; infinity when none.
  double earliest_decode_time_ = std::numeric_limits<double>::infinity();
  bool rate_exceeded_logged_ = false;  // the error is logged once per stream
};
