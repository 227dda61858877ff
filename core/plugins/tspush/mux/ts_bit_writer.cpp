/*
 * Packs header fields into a byte buffer bit by bit, so a field may cross byte boundaries.
 */
#include "core/plugins/tspush/mux/ts_bit_writer.h"

void TsBitWriter::Put(int bits, DWORD value) {
  for (int bit = bits - 1; bit >= 0; --bit) {
    const size_t byte = bit_position_ / 8;
    // Put(3, 5) at position 6 fills the last two bits with 1 and 0, then begins the next byte with
    // 1.
    const int shift = 7 - static_cast<int>(bit_position_ % 8);
    if (shift == 7) buffer_[byte] = 0;
    buffer_[byte] |= static_cast<BYTE>(((value >> bit) & 1u) << shift);
    ++bit_position_;
  }
}

void TsBitWriter::Put33(ULONGLONG value) {
  // Put takes at most 32 bits, so the top bit goes first by itself.
  Put(1, static_cast<DWORD>((value >> 32) & 1u));
  Put(32, static_cast<DWORD>(value));
}
