// The one bit writer of the codec toolkit: bit fields go into a caller's
// buffer most significant bit first, at a running bit position. Each byte is
// cleared when the writer reaches it, so the buffer needs no preparation.
// Writing never goes beyond the given capacity: a field that does not fit
// writes nothing and marks the writer as failed. H.264 emulation prevention
// is a separate step (nal_escape.h) over what this writer produced.
#pragma once

#include <cstddef>
#include <cstdint>

#include "winbase/types.h"

class BitWriter {
 public:
  BitWriter(BYTE* out, size_t capacity) : out_(out), capacity_(out ? capacity : 0) {}

  // The low `count` bits of `value` (count 0 to 32), most significant first;
  // false (and failed) when they do not fit.
  bool PutBits(int count, uint32_t value);
  bool PutBit(uint32_t bit) { return PutBits(1, bit & 1); }
  // ue(v) and se(v) Exp-Golomb codes.
  bool PutUE(uint32_t value);
  bool PutSE(int32_t value);
  // `count` bytes at the next byte boundary (a partial byte is completed with
  // zero bits first).
  bool PutBytes(const void* bytes, size_t count);
  // Pads with `bit` up to the next byte boundary.
  void AlignWith(uint32_t bit);

  size_t BitPosition() const { return bitPosition_; }
  // Bytes begun so far.
  size_t BytesWritten() const { return (bitPosition_ + 7) / 8; }
  bool IsByteAligned() const { return (bitPosition_ & 7) == 0; }
  bool Failed() const { return failed_; }

 private:
  bool Fail() {
    failed_ = true;
    return false;
  }

  BYTE* out_;
  size_t capacity_;  // bytes
  size_t bitPosition_ = 0;
  bool failed_ = false;
};
