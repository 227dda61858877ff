#include "core/plugins/tspush/mux/ts_pes_header.h"

#include "codecs/bit_writer.h"
#include "core/plugins/tspush/mux/ts_clock.h"

namespace {

constexpr int kFixedHeaderSize = 9;  // start code to PES_header_data_length
constexpr LONGLONG kMaxPesPacketLength = 0xFFFF;

// '0010' PTS alone, '0011' PTS before a DTS, '0001' the DTS.
void PutTimestamp(BitWriter& bits, DWORD prefix, LONGLONG ms) {
  const auto value = static_cast<ULONGLONG>(PesTimestampFromMs(ms));
  bits.PutBits(4, prefix);
  bits.PutBits(3, static_cast<DWORD>((value >> 30) & 0x7));
  bits.PutBits(1, 1);
  bits.PutBits(15, static_cast<DWORD>((value >> 15) & 0x7FFF));
  bits.PutBits(1, 1);
  bits.PutBits(15, static_cast<DWORD>(value & 0x7FFF));
  bits.PutBits(1, 1);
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

  BitWriter bits(out, kMaxPesHeaderSize);
  bits.PutBits(24, 0x000001);  // packet_start_code_prefix
  bits.PutBits(8, video ? 0xE0 : 0xC0);
  bits.PutBits(16, static_cast<DWORD>(packetLength));
  bits.PutBits(2, 2);                              // '10'
  bits.PutBits(2, 0);                              // PES_scrambling_control
  bits.PutBits(1, 0);                              // PES_priority
  bits.PutBits(1, 1);                              // data_alignment_indicator
  bits.PutBits(1, 0);                              // copyright
  bits.PutBits(1, 0);                              // original_or_copy
  bits.PutBits(2, withDts ? 3 : withPts ? 2 : 0);  // PTS_DTS_flags
  bits.PutBits(6, 0);  // ESCR, ES_rate, DSM_trick_mode, additional_copy_info, PES_CRC, PES_extension
  bits.PutBits(8, static_cast<DWORD>(dataLength));
  if (withDts) {
    PutTimestamp(bits, 0x3, unit.pts);
    PutTimestamp(bits, 0x1, unit.dts);
  } else if (withPts) {
    PutTimestamp(bits, 0x2, hasPts ? unit.pts : unit.dts);
  }
  return kFixedHeaderSize + dataLength;
}
