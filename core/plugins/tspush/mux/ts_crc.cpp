/*
 * Computes the section checksum a byte at a time, from a 256-entry table built at compile time.
 */
#include "core/plugins/tspush/mux/ts_crc.h"

#include <array>

namespace {

constexpr std::array<DWORD, 256> MakeCrcTable() {
  std::array<DWORD, 256> table{};
  for (DWORD byte = 0; byte < 256; ++byte) {
    DWORD crc = byte << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    table[byte] = crc;
  }
  return table;
}

constexpr std::array<DWORD, 256> kCrcTable = MakeCrcTable();

}  // namespace

DWORD Crc32Mpeg2(const BYTE* data, size_t length) {
  DWORD crc = 0xFFFFFFFFu;
  // A first byte of 0x00 looks up entry 0xFF; length 0 gives back 0xFFFFFFFF.
  for (size_t i = 0; i < length; ++i) crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ data[i]) & 0xFF];
  return crc;
}
