#include "core/plugins/tspush/mux/ts_packetizer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <utility>

#include "common/debuglog.h"
#include "core/plugins/tspush/mux/mpeg2ts_track_data.h"
#include "core/plugins/tspush/mux/ts_clock.h"
#include "core/plugins/tspush/mux/ts_pes_header.h"
#include "core/plugins/tspush/mux/ts_random_access.h"
#include "writer/track_format.h"

namespace {

constexpr LONGLONG kBitsPerPacket = kTsPacketSize * 8;  // 1504
constexpr LONGLONG kPacketsPerConstantRatePcr = 100;
constexpr double kMaxPcrSpacing = 0.1;          // s, the most ISO/IEC 13818-1 allows between two PCRs
constexpr double kSpacingTolerance = 0.000001;  // s, below the millisecond times
constexpr double kMaxPcrCatchUp = 1.0;          // s; a longer step of the mux clock is a jump of the times
// While the PCR is held behind the decode times it still advances by at least
// this share of the mux rate's time, so PCRs keep rising at 27 MHz resolution.
constexpr double kMaxRateGrowth = 16.0;
constexpr int kNoAdaptationField = -1;
constexpr int kFlagsLength = 1;               // the flags byte alone
constexpr int kPcrAdaptationFieldLength = 7;  // flags and the 6-byte PCR
constexpr BYTE kStuffingByte = 0xFF;
constexpr double kMaxBitCount = 9e18;  // below the LONGLONG limit, with room for the packets written

// adaptation_field_control
constexpr DWORD kPayloadOnly = 1;
constexpr DWORD kAdaptationOnly = 2;
constexpr DWORD kAdaptationAndPayload = 3;

// The adaptation_field_length of a media packet, or kNoAdaptationField, for
// `remaining` bytes (PES header and unit bytes) still to go and a field that
// must hold `fieldBytes` bytes after its length byte (0, the flags, or flags and PCR).
int MediaAdaptationFieldLength(LONG remaining, int fieldBytes) {
  if (fieldBytes == 0 && remaining >= kTsPayloadSize) return kNoAdaptationField;
  return std::max<int>(fieldBytes, kTsPayloadSize - 1 - std::min<LONG>(remaining, kTsPayloadSize - 1));
}

// The 4-byte packet header, written as bytes: it is on every packet.
// transport_error_indicator, transport_priority and transport_scrambling_control are 0.
void PutPacketHeader(BYTE* out, bool unitStart, LONG pid, DWORD adaptationFieldControl, LONG continuityCounter) {
  out[0] = kTsSyncByte;
  out[1] = static_cast<BYTE>((unitStart ? 0x40 : 0) | ((pid >> 8) & 0x1F));
  out[2] = static_cast<BYTE>(pid & 0xFF);
  out[3] = static_cast<BYTE>((adaptationFieldControl & 0x3) << 4 | (continuityCounter & 0xF));
}

// Answers the bytes written: the length byte and the field. Written as bytes:
// a PCR or a random access flag goes out with many packets.
int PutAdaptationField(BYTE* out, int length, bool randomAccess, std::optional<double> pcrSeconds) {
  out[0] = static_cast<BYTE>(length);
  if (length == 0) return 1;
  // discontinuity_indicator 0, random_access_indicator, elementary_stream_priority_indicator 1,
  // PCR_flag; OPCR, splicing point, transport private data and extension 0.
  out[1] = static_cast<BYTE>((randomAccess ? 0x40 : 0) | 0x20 | (pcrSeconds ? 0x10 : 0));
  int written = 1 + kFlagsLength;
  if (pcrSeconds) {
    // program_clock_reference_base (33 bits), 6 reserved bits, the extension (9 bits).
    const TsPcr pcr = PcrFromSeconds(*pcrSeconds);
    out[2] = static_cast<BYTE>(pcr.base >> 25);
    out[3] = static_cast<BYTE>(pcr.base >> 17);
    out[4] = static_cast<BYTE>(pcr.base >> 9);
    out[5] = static_cast<BYTE>(pcr.base >> 1);
    out[6] = static_cast<BYTE>((pcr.base & 1) << 7 | 0x7E | ((pcr.extension >> 8) & 1));
    out[7] = static_cast<BYTE>(pcr.extension);
    written = 1 + kPcrAdaptationFieldLength;
  }
  std::memset(out + written, kStuffingByte, static_cast<size_t>(1 + length - written));
  return 1 + length;
}

// The decode time (s) a unit is written with: its DTS, else its PTS, shifted;
// infinity when neither is known.
double WrittenDecodeTime(const BS::MediaPacket& unit) {
  const LONGLONG ms = unit.dts != BS::kNoTime ? unit.dts : unit.pts;
  if (ms == BS::kNoTime) return std::numeric_limits<double>::infinity();
  return static_cast<double>(ms + kTimestampShiftMs) / 1000.0;
}

// A track's data is the transport stream data or none: the sink gives every
// track it hands over its own (a type check per packet cost a sixth of the muxing).
MPEG2TSSpecificData* TsDataOf(const BS::track_t* track) {
  return track ? static_cast<MPEG2TSSpecificData*>(track->track_data.get()) : nullptr;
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
  // At least 2: a PCR-only packet and the packet it went before.
  const auto packetsInMaxSpacing = static_cast<LONGLONG>(kMaxPcrSpacing * mux_rate_ / kBitsPerPacket);
  packets_per_constant_rate_pcr_ = std::clamp<LONGLONG>(packetsInMaxSpacing, 2, kPacketsPerConstantRatePcr);
  mux_clock_ = 0.0;
  last_pcr_time_ = -1.0;
  constant_rate_pcr_time_ = 0.0;
  packets_since_pcr_ = 0;
  packets_since_rate_check_ = 0;
  bit_balance_ = 0;
  null_packets_ = 0;
  earliest_decode_time_ = std::numeric_limits<double>::infinity();
  rate_exceeded_logged_ = false;
  return true;
}

void CTsPacketizer::Close() {
  buffer_.reset();
  packets_per_buffer_ = 0;
  packets_in_buffer_ = 0;
}

bool CTsPacketizer::PacketizeTrackData(BS::track_t* track, const BS::MediaPacket* unit, bool pes, bool media) {
  if (!buffer_ || IsBufferFull() || !unit) return false;
  MPEG2TSSpecificData* data = TsDataOf(track);
  if (!data) return false;
  NoteDueTime(DueTime());
  ++packets_since_pcr_;
  ++packets_since_rate_check_;

  const bool video = track->track_type == BS::kTrackVideo;
  const bool unitStart = data->bytes_sent == 0;
  if (unitStart && video)
    orvaDbgLog(TRACE, 9, L"VIDEO DTS %I64f  Size %d", unit->dts / 1000.0, unit->size);
  else if (unitStart && track->track_type == BS::kTrackAudio)
    orvaDbgLog(TRACE, 9, L"AUDIO DTS %I64f  Size %d", unit->dts / 1000.0, unit->size);

  // Only the constant-rate PCR reads it; the division per packet showed in the muxing's profile.
  if (media && IsConstantRate()) earliest_decode_time_ = std::min(earliest_decode_time_, WrittenDecodeTime(*unit));
  const std::optional<double> pcr = media && data->pcr_carrier ? DecidePcr() : std::nullopt;
  const bool randomAccess = unitStart && media && video && IsRandomAccessUnit(track->format.codec_id, *unit);
  if (pcr) NotePcr(*pcr);

  BYTE pesHeader[kMaxPesHeaderSize];
  const int pesSize = unitStart && pes ? WritePesHeader(pesHeader, video, *unit) : 0;
  const LONG unitLeft = std::max<LONG>(0, unit->size - data->bytes_sent);
  const LONG remaining = unitLeft + pesSize;
  const int fieldBytes = pcr ? kPcrAdaptationFieldLength : randomAccess ? kFlagsLength : 0;
  const int adaptationLength = media ? MediaAdaptationFieldLength(remaining, fieldBytes) : kNoAdaptationField;

  BYTE* packet = NextSlot();
  const bool withField = adaptationLength != kNoAdaptationField;
  PutPacketHeader(packet, unitStart, data->pid, withField ? kAdaptationAndPayload : kPayloadOnly,
                  data->continuity_counter);
  int position = kTsHeaderSize;
  if (withField) position += PutAdaptationField(packet + position, adaptationLength, randomAccess, pcr);

  // Most packets carry neither a PES header nor stuffing: those calls are skipped.
  if (pesSize > 0) std::memcpy(packet + position, pesHeader, static_cast<size_t>(pesSize));
  position += pesSize;
  const LONG payload = std::min<LONG>(unitLeft, kTsPacketSize - position);
  std::memcpy(packet + position, unit->data + data->bytes_sent, static_cast<size_t>(payload));
  position += payload;
  if (position < kTsPacketSize)
    std::memset(packet + position, kStuffingByte, static_cast<size_t>(kTsPacketSize - position));

  data->bytes_sent += payload;
  ++data->continuity_counter;
  ++packets_in_buffer_;
  return true;
}

bool CTsPacketizer::WritePadding() {
  if (!buffer_ || IsBufferFull()) return false;
  NoteDueTime(DueTime());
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

bool CTsPacketizer::NeedsPcrPacket(const BS::track_t* next) const {
  if (IsConstantRate()) {
    const MPEG2TSSpecificData* data = TsDataOf(next);
    const bool nextCarriesPcr = data && data->pcr_carrier;
    return packets_since_pcr_ + 1 >= packets_per_constant_rate_pcr_ && !nextCarriesPcr;
  }
  if (last_pcr_time_ < 0.0) return false;
  const double step = mux_clock_ - last_pcr_time_;
  return step > kMaxPcrSpacing + kSpacingTolerance && step <= kMaxPcrCatchUp;
}

bool CTsPacketizer::WritePcrPacket(BS::track_t* pcrTrack) {
  if (!buffer_ || IsBufferFull()) return false;
  MPEG2TSSpecificData* data = TsDataOf(pcrTrack);
  if (!data) return false;
  const double due = DueTime();
  ++packets_since_pcr_;
  ++packets_since_rate_check_;
  double pcr = 0.0;
  if (IsConstantRate()) {
    pcr = TakeConstantRatePcr();
  } else {
    last_pcr_time_ = last_pcr_time_ < 0.0 ? mux_clock_ : std::min(mux_clock_, last_pcr_time_ + kMaxPcrSpacing);
    pcr = last_pcr_time_;
  }
  NoteDueTime(due);
  NotePcr(pcr);
  orvaDbgLog(TRACE, 4, L"CNetTSSink::WritePcrPacket: PCR %f  pcr-dts %f", pcr, pcr - mux_clock_);

  BYTE* packet = NextSlot();
  // Without payload the continuity counter repeats the track's last one.
  PutPacketHeader(packet, false, data->pid, kAdaptationOnly, data->continuity_counter - 1);
  PutAdaptationField(packet + kTsHeaderSize, kTsPayloadSize - 1, false, pcr);
  ++packets_in_buffer_;
  return true;
}

double CTsPacketizer::PacketClock() const {
  if (!IsConstantRate()) return 0.0;
  return constant_rate_pcr_time_ + static_cast<double>(packets_since_pcr_ * kBitsPerPacket) / mux_rate_;
}

double CTsPacketizer::TakeVariableRatePcr() {
  const double difference = mux_clock_ - last_pcr_time_;
  orvaDbgLog(TRACE, 4, L"CNetTSSink::PacketizeTrackData: PCR %f - %f diff %f", mux_clock_, last_pcr_time_, difference);
  if (difference > 0.100001)
    orvaDbgLog(TRACE, 4, L"CNetTSSink::PacketizeTrackData: PCR delta > 100 ms");
  else if (difference > 0.040001)
    orvaDbgLog(TRACE, 4, L"CNetTSSink::PacketizeTrackData: PCR delta > 40 ms");
  last_pcr_time_ = mux_clock_;
  return mux_clock_;
}

std::optional<double> CTsPacketizer::DecideConstantRatePcr() {
  CheckConstantRate();
  if (packets_since_pcr_ < packets_per_constant_rate_pcr_) return std::nullopt;
  return TakeConstantRatePcr();
}

double CTsPacketizer::TakeConstantRatePcr() {
  const double previous = constant_rate_pcr_time_;
  constant_rate_pcr_time_ = HeldBehindDecodeTimes(PacketClock());
  const double difference = constant_rate_pcr_time_ - previous;
  orvaDbgLog(TRACE, 4, L"CNetTSSink::PacketizeTrackData: PCR %f - %f diff %f  pcr-dts %f", constant_rate_pcr_time_,
             previous, difference, constant_rate_pcr_time_ - mux_clock_);
  if (difference > 0.1)
    orvaDbgLog(TRACE, 1, L"CNetTSSink::PacketizeTrackData: PCR delta > 100 ms");
  else if (difference > 0.04)
    orvaDbgLog(TRACE, 1, L"CNetTSSink::PacketizeTrackData: PCR delta > 40 ms");
  packets_since_pcr_ = 0;
  return constant_rate_pcr_time_;
}

// The packet clock, unless that passes the decode time of a unit with packets
// since the last PCR: the content then needs more than the mux rate, and the
// PCR goes half the way to that decode time instead, so that every unit still
// arrives before it is due and the rate grows to what the content needs.
double CTsPacketizer::HeldBehindDecodeTimes(double packetClock) {
  const double previous = constant_rate_pcr_time_;
  const double dueTime = std::exchange(earliest_decode_time_, std::numeric_limits<double>::infinity());
  if (packetClock <= dueTime || dueTime <= previous) return packetClock;
  if (!rate_exceeded_logged_)
    orvaDbgLog(ERROR, 0,
               L"CNetTSSink::PacketizeTrackData: Error: the content needs more than the mux rate of %d bit/s; "
               L"the PCR is held behind the decode times",
               mux_rate_);
  rate_exceeded_logged_ = true;
  return previous + std::max((dueTime - previous) / 2.0, (packetClock - previous) / kMaxRateGrowth);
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
