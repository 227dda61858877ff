#include "core/plugins/tspush/mux/ts_packetizer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/bit_writer.h"
#include "common/debuglog.h"
#include "core/plugins/tspush/mux/mpeg2ts_track_data.h"
#include "core/plugins/tspush/mux/ts_clock.h"
#include "core/plugins/tspush/mux/ts_pes_header.h"
#include "writer/track_format.h"

namespace {

constexpr LONGLONG kBitsPerPacket = kTsPacketSize * 8;  // 1504
constexpr LONGLONG kPacketsPerConstantRatePcr = 100;
constexpr double kMaxPcrSpacing = 0.1;  // s, the most ISO/IEC 13818-1 allows between two PCRs
constexpr int kNoAdaptationField = -1;
constexpr int kPcrAdaptationFieldLength = 7;  // flags and the 6-byte PCR
constexpr BYTE kStuffingByte = 0xFF;
constexpr double kMaxBitCount = 9e18;  // below the LONGLONG limit, with room for the packets written

// Payload bytes of a packet with a PCR: 184 less the length byte and the field.
constexpr LONG kPcrPacketPayload = kTsPayloadSize - 1 - kPcrAdaptationFieldLength;  // 176

// The adaptation_field_length of a media packet, or kNoAdaptationField, for
// `remaining` bytes (PES header and unit bytes) still to go.
int MediaAdaptationFieldLength(LONG remaining, bool withPcr) {
  if (withPcr) return kTsPayloadSize - 1 - std::min(remaining, kPcrPacketPayload);
  if (remaining >= kTsPayloadSize) return kNoAdaptationField;
  return kTsPayloadSize - 1 - remaining;
}

void PutPacketHeader(BitWriter& bits, bool unitStart, LONG pid, bool adaptationField, LONG continuityCounter) {
  bits.PutBits(8, kTsSyncByte);
  bits.PutBits(1, 0);  // transport_error_indicator
  bits.PutBits(1, unitStart ? 1 : 0);
  bits.PutBits(1, 0);  // transport_priority
  bits.PutBits(13, static_cast<DWORD>(pid));
  bits.PutBits(2, 0);  // transport_scrambling_control
  bits.PutBits(2, adaptationField ? 3 : 1);
  bits.PutBits(4, static_cast<DWORD>(continuityCounter & 0xF));
}

// Answers the bytes written: the length byte and the field.
int PutAdaptationField(BYTE* out, int length, bool withPcr, double pcrSeconds) {
  BitWriter bits(out, static_cast<size_t>(1 + length));
  bits.PutBits(8, static_cast<DWORD>(length));
  if (length == 0) return 1;
  bits.PutBits(1, 0);  // discontinuity_indicator
  bits.PutBits(1, 0);  // random_access_indicator
  bits.PutBits(1, 1);  // elementary_stream_priority_indicator
  bits.PutBits(1, withPcr ? 1 : 0);
  bits.PutBits(4, 0);  // OPCR, splicing point, transport private data, extension
  int written = 1 + 1;
  if (withPcr) {
    const TsPcr pcr = PcrFromSeconds(pcrSeconds);
    bits.PutBits(1, static_cast<DWORD>(pcr.base >> 32) & 1);  // program_clock_reference_base: 33 bits
    bits.PutBits(32, static_cast<DWORD>(pcr.base));
    bits.PutBits(6, 0x3F);  // reserved
    bits.PutBits(9, pcr.extension);
    written += 6;
  }
  std::memset(out + written, kStuffingByte, static_cast<size_t>(1 + length - written));
  return 1 + length;
}

}  // namespace

bool CTsPacketizer::Open(const TsPacketizerSettings& settings) {
  Close();
  const LONG packets = settings.datagram_size / kTsPacketSize;
  if (packets < 1) return false;
  buffer_.reset(new (std::nothrow) BYTE[static_cast<size_t>(packets) * kTsPacketSize]);
  if (!buffer_) return false;
  packets_per_buffer_ = packets;
  pcr_interval_ = settings.pcr_interval;
  mux_rate_ = settings.mux_rate;
  mux_rate_scope_ms_ = settings.mux_rate_scope_ms;
  // Below 1504000 bit/s 100 packets would last longer than PCRs may be apart.
  const auto packetsInMaxSpacing = static_cast<LONGLONG>(kMaxPcrSpacing * mux_rate_ / kBitsPerPacket);
  packets_per_constant_rate_pcr_ = std::clamp<LONGLONG>(packetsInMaxSpacing, 1, kPacketsPerConstantRatePcr);
  mux_clock_ = 0.0;
  last_pcr_time_ = -1.0;
  constant_rate_pcr_time_ = 0.0;
  packets_since_pcr_ = 0;
  packets_since_rate_check_ = 0;
  bit_balance_ = 0;
  null_packets_ = 0;
  return true;
}

void CTsPacketizer::Close() {
  buffer_.reset();
  packets_per_buffer_ = 0;
  packets_in_buffer_ = 0;
}

bool CTsPacketizer::PacketizeTrackData(BS::track_t* track, const BS::MediaPacket* unit, bool pes, bool media) {
  if (!buffer_ || IsBufferFull() || !track || !unit) return false;
  auto* data = dynamic_cast<MPEG2TSSpecificData*>(track->track_data.get());
  if (!data) return false;
  ++packets_since_pcr_;
  ++packets_since_rate_check_;

  const bool video = track->track_type == BS::kTrackVideo;
  const bool unitStart = data->bytes_sent == 0;
  if (unitStart && video)
    orvaDbgLog(TRACE, 9, L"VIDEO DTS %I64f  Size %d", unit->dts / 1000.0, unit->size);
  else if (unitStart && track->track_type == BS::kTrackAudio)
    orvaDbgLog(TRACE, 9, L"AUDIO DTS %I64f  Size %d", unit->dts / 1000.0, unit->size);

  double pcrSeconds = 0.0;
  const bool withPcr = media && data->pcr_carrier && DecidePcr(&pcrSeconds);

  BYTE pesHeader[kMaxPesHeaderSize];
  const int pesSize = unitStart && pes ? WritePesHeader(pesHeader, video, *unit) : 0;
  const LONG unitLeft = std::max<LONG>(0, unit->size - data->bytes_sent);
  const LONG remaining = unitLeft + pesSize;
  const int adaptationLength = media ? MediaAdaptationFieldLength(remaining, withPcr) : kNoAdaptationField;

  BYTE* packet = NextSlot();
  BitWriter header(packet, kTsHeaderSize);
  PutPacketHeader(header, unitStart, data->pid, adaptationLength != kNoAdaptationField, data->continuity_counter);
  int position = kTsHeaderSize;
  if (adaptationLength != kNoAdaptationField)
    position += PutAdaptationField(packet + position, adaptationLength, withPcr, pcrSeconds);

  std::memcpy(packet + position, pesHeader, static_cast<size_t>(pesSize));
  position += pesSize;
  const LONG payload = std::min<LONG>(unitLeft, kTsPacketSize - position);
  std::memcpy(packet + position, unit->data + data->bytes_sent, static_cast<size_t>(payload));
  position += payload;
  std::memset(packet + position, kStuffingByte, static_cast<size_t>(kTsPacketSize - position));

  data->bytes_sent += payload;
  ++data->continuity_counter;
  ++packets_in_buffer_;
  return true;
}

bool CTsPacketizer::WritePadding() {
  if (!buffer_ || IsBufferFull()) return false;
  BYTE* packet = NextSlot();
  packet[0] = kTsSyncByte;
  packet[1] = static_cast<BYTE>(kNullPid >> 8);
  packet[2] = static_cast<BYTE>(kNullPid & 0xFF);
  packet[3] = 0x11;  // payload only, continuity counter 1
  std::memset(packet + kTsHeaderSize, kStuffingByte, kTsPayloadSize);
  ++null_packets_;
  ++packets_since_pcr_;
  bit_balance_ = static_cast<LONG>(bit_balance_ + kBitsPerPacket);
  orvaDbgLog(TRACE, 9, L"CNetTSSink::WritePadding");
  ++packets_in_buffer_;
  return true;
}

bool CTsPacketizer::DecidePcr(double* pcrSeconds) {
  return IsConstantRate() ? DecideConstantRatePcr(pcrSeconds) : DecideVariableRatePcr(pcrSeconds);
}

bool CTsPacketizer::DecideVariableRatePcr(double* pcrSeconds) {
  const double difference = mux_clock_ - last_pcr_time_;
  if (difference < pcr_interval_) return false;
  orvaDbgLog(TRACE, 4, L"CNetTSSink::PacketizeTrackData: PCR %f - %f diff %f", mux_clock_, last_pcr_time_, difference);
  if (difference > 0.100001)
    orvaDbgLog(TRACE, 4, L"CNetTSSink::PacketizeTrackData: PCR delta > 100 ms");
  else if (difference > 0.040001)
    orvaDbgLog(TRACE, 4, L"CNetTSSink::PacketizeTrackData: PCR delta > 40 ms");
  last_pcr_time_ = mux_clock_;
  *pcrSeconds = mux_clock_;
  return true;
}

bool CTsPacketizer::DecideConstantRatePcr(double* pcrSeconds) {
  CheckConstantRate();
  if (packets_since_pcr_ < packets_per_constant_rate_pcr_) return false;
  const double previous = constant_rate_pcr_time_;
  constant_rate_pcr_time_ += static_cast<double>(packets_since_pcr_ * kBitsPerPacket) / mux_rate_;
  const double difference = constant_rate_pcr_time_ - previous;
  orvaDbgLog(TRACE, 4, L"CNetTSSink::PacketizeTrackData: PCR %f - %f diff %f  pcr-dts %f", constant_rate_pcr_time_,
             previous, difference, constant_rate_pcr_time_ - mux_clock_);
  if (difference > 0.1)
    orvaDbgLog(TRACE, 1, L"CNetTSSink::PacketizeTrackData: PCR delta > 100 ms");
  else if (difference > 0.04)
    orvaDbgLog(TRACE, 1, L"CNetTSSink::PacketizeTrackData: PCR delta > 40 ms");
  packets_since_pcr_ = 0;
  *pcrSeconds = constant_rate_pcr_time_;
  return true;
}

// Compares the bits written since the last check with what the mux rate
// allows in the mux clock's time since then; the balance is only logged.
void CTsPacketizer::CheckConstantRate() {
  const double elapsed = mux_clock_ - last_pcr_time_;
  if (packets_since_rate_check_ <= 1 || elapsed <= mux_rate_scope_ms_ / 1000.0) return;
  if (last_pcr_time_ > -0.1) {
    const LONGLONG written = packets_since_rate_check_ * kBitsPerPacket;
    // Saturated: a mux clock that jumped by ages (a damaged time) overflowed the count.
    const auto expected = static_cast<LONGLONG>(std::clamp(mux_rate_ * elapsed, -kMaxBitCount, kMaxBitCount));
    bit_balance_ = static_cast<LONG>(bit_balance_ + (written - expected));
    orvaDbgLog(TRACE, 3, L"CNetTSSink::PacketizeTrackData: CBR MUX bits %I64d - %I64d  diff %I64d  total %d  time %f",
               written, expected, written - expected, bit_balance_, elapsed);
    packets_since_rate_check_ = 0;
  }
  last_pcr_time_ = mux_clock_;
}
