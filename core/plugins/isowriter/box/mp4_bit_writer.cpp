/*
 * Bit and byte writes share one bit position, which moves only when a write succeeds.
 */
#include "core/plugins/isowriter/box/mp4_bit_writer.h"

#include <cstring>

bool CBitWriter::PutBit(uint32_t value) {
  const size_t byte = bitPosition_ / 8;
  if (byte >= capacity_) return false;
  const uint8_t mask = static_cast<uint8_t>(0x80 >> (bitPosition_ % 8));
  // Zero bits are cleared explicitly, so the buffer needs no zeroing beforehand.
  if (value & 1) {
    buffer_[byte] |= mask;
  } else {
    buffer_[byte] &= static_cast<uint8_t>(~mask);
  }
  ++bitPosition_;
  return true;
}

bool CBitWriter::PutBits(int count, uint32_t value) {
  // Checking the whole range first keeps PutBit from failing halfway.
  if (count < 0 || count > 32 || bitPosition_ + static_cast<size_t>(count) > capacity_ * 8) return false;
  for (int bit = count - 1; bit >= 0; --bit) PutBit(value >> bit);
  return true;
}

bool CBitWriter::PutBytes(size_t count, const void* bytes) {
  // Rounds down: at bit 13 the copy starts at byte 1, over the 5 bits already there.
  const size_t byte = bitPosition_ / 8;
  if (count > capacity_ - byte || byte > capacity_) return false;
  std::memcpy(buffer_ + byte, bytes, count);
  bitPosition_ = (byte + count) * 8;
  return true;
}
