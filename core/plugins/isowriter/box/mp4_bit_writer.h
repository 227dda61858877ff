// Writes bits and bytes, most significant bit first, into a caller's buffer of
// fixed capacity; a write that would pass the end writes nothing and fails.
#pragma once

#include <cstddef>
#include <cstdint>

class CBitWriter {
 public:
  CBitWriter(uint8_t* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}

  // The low bit of `value` at the bit position.
  bool PutBit(uint32_t value);
  // The `count` low bits of `value`, most significant first.
  bool PutBits(int count, uint32_t value);
  // `count` bytes at the byte position (bit position / 8); the bit position
  // moves to their end.
  bool PutBytes(size_t count, const void* bytes);

  size_t BitPosition() const { return bitPosition_; }
  size_t BytesWritten() const { return (bitPosition_ + 7) / 8; }

 private:
  uint8_t* buffer_;
  size_t capacity_;
  size_t bitPosition_ = 0;
};
