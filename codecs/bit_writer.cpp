/*
 * Packs bit fields into a fixed buffer. Every field ends up in PutBits, which moves the bit
 * position, except whole bytes, which PutBytes copies after aligning. Each write checks the
 * remaining room before touching the buffer; a failure stays recorded, yet a later, smaller field
 * can still be written, so callers look at Failed() at the end.
 */
#include "codecs/bit_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>

bool BitWriter::PutBits(int count, uint32_t value) {
  if (count < 0 || count > 32) return Fail();
  if (static_cast<size_t>(count) > capacity_ * 8 - bitPosition_) return Fail();
  while (count > 0) {
    const size_t byte = bitPosition_ >> 3;
    const int used = static_cast<int>(bitPosition_ & 7);
    if (used == 0) out_[byte] = 0;
    const int room = 8 - used;
    const int take = std::min(room, count);
    // Takes the highest bits still unwritten. With 2 bits of room, the 5-bit value 10110 puts 10
    // here and 110 at the top of the next byte.
    const uint32_t bits = (value >> (count - take)) & ((1u << take) - 1);
    out_[byte] = static_cast<BYTE>(out_[byte] | (bits << (room - take)));
    count -= take;
    bitPosition_ += static_cast<size_t>(take);
  }
  return true;
}

// codeNum as leading zeros, a 1 and the info bits: the bits of codeNum + 1.
bool BitWriter::PutUE(uint32_t value) {
  const uint64_t code = static_cast<uint64_t>(value) + 1;
  const int length = 64 - std::countl_zero(code);
  // The whole code is checked up front, so no zeros are left behind without their info bits. Value
  // 3 has code 4, length 3, and takes 5 bits: 00100.
  if (static_cast<size_t>(2 * length - 1) > capacity_ * 8 - bitPosition_) return Fail();
  PutBits(length - 1, 0);
  // The largest value gives a 33-bit code, more than one PutBits call accepts.
  if (length > 32) {
    PutBits(length - 32, static_cast<uint32_t>(code >> 32));
    return PutBits(32, static_cast<uint32_t>(code));
  }
  return PutBits(length, static_cast<uint32_t>(code));
}

bool BitWriter::PutSE(int32_t value) {
  const int64_t v = value;
  // Positive values map to odd numbers, the others to even ones: 2 becomes 3, -2 becomes 4.
  return PutUE(static_cast<uint32_t>(v > 0 ? 2 * v - 1 : -2 * v));
}

bool BitWriter::PutBytes(const void* bytes, size_t count) {
  const size_t byte = BytesWritten();
  if (count > capacity_ - byte) return Fail();
  // Cannot run out of room: the partial byte is already counted in `byte`.
  AlignWith(0);
  std::memcpy(out_ + byte, bytes, count);
  bitPosition_ = (byte + count) * 8;
  return true;
}

void BitWriter::AlignWith(uint32_t bit) {
  if (!IsByteAligned()) PutBits(8 - static_cast<int>(bitPosition_ & 7), bit ? 0xFF : 0);
}
