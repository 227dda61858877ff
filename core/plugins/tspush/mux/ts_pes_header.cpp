#include "core/plugins/tspush/mux/ts_pes_header.h"

#include "core/plugins/tspush/mux/ts_clock.h"

namespace {

constexpr int kFixedHeaderSize = 9;  // start code to PES_header_data_length
constexpr LONGLONG kMaxPesPacketLength = 0xFFFF;
// '10', PES_scrambling_control 0, PES_priority 0, data_alignment_indicator 1,
// copyright 0, original_or_copy 0.
constexpr BYTE kFlagsByte = 0x84;

// '0010' PTS alone, '0011' PTS before a DTS, '0001' the DTS; the 33 bits in
// parts of 3, 15 and 15, each followed by a marker bit. Written as bytes:
// there is a header per unit.
void PutTimestamp(BYTE* out, BYTE prefix, LONGLONG ms) {
  const auto value = static_cast<ULONGLONG>(PesTimestampFromMs(ms));
  out[0] = static_cast<BYTE>(prefix << 4 | ((value >> 30) & 0x7) << 1 | 1);
  out[1] = static_cast<BYTE>(value >> 22);
  out[2] = static_cast<BYTE>(((value >> 15) & 0x7F) << 1 | 1);
  out[3] = static_cast<BYTE>(value >> 7);
  out[4] = static_cast<BYTE>((value & 0x7F) << 1 | 1);
}

}  // namespace

int WritePesHeader(BYTE* out, bool video, const BS::MediaPacket& unit) {
  const bool hasPts = unit.pts != BS::kNoTime;
  const bool hasDts = unit.dts != BS::kNoTime;
  const bool withPts = hasPts || hasDts;
  const bool withDts = hasPts && hasDts && unit.pts != unit.dts;
  const int dataLength = withDts ? 10 : withPts ? 5 : 0;

  LONGLONG packetLength = 0;
  if (!video) {
    packetLength = static_cast<LONGLONG>(unit.size) + 3 + dataLength;
    if (packetLength > kMaxPesPacketLength) packetLength = 0;
  }

  out[0] = 0x00;  // packet_start_code_prefix
  out[1] = 0x00;
  out[2] = 0x01;
  out[3] = video ? 0xE0 : 0xC0;  // stream_id
  out[4] = static_cast<BYTE>(packetLength >> 8);
  out[5] = static_cast<BYTE>(packetLength);
  out[6] = kFlagsByte;
  // PTS_DTS_flags; ESCR, ES_rate, DSM_trick_mode, additional_copy_info, PES_CRC, PES_extension 0.
  out[7] = static_cast<BYTE>((withDts ? 3 : withPts ? 2 : 0) << 6);
  out[8] = static_cast<BYTE>(dataLength);
  if (withDts) {
    PutTimestamp(out + kFixedHeaderSize, 0x3, unit.pts);
    PutTimestamp(out + kFixedHeaderSize + 5, 0x1, unit.dts);
  } else if (withPts) {
    PutTimestamp(out + kFixedHeaderSize, 0x2, hasPts ? unit.pts : unit.dts);
  }
  return kFixedHeaderSize + dataLength;
}
