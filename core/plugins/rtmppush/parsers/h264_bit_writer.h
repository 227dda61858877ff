// Bit writer that produces the escaped payload of one H.264 NAL unit: bits go
// in most significant first, and whenever a completed byte of value 0 to 3
// follows two zero bytes an emulation prevention byte 03 is put before it, so
// the output is a valid NAL unit whatever bits are written. Writing never goes
// beyond the given capacity; an overflow marks the writer as failed.
#pragma once

#include <cstdint>

#include "winbase/types.h"

class H264BitWriter {
 public:
  H264BitWriter(BYTE* out, int capacity) : start_(out), cur_(out), end_(out + (capacity > 0 ? capacity : 0)) {}

  // The low `count` bits of `value` (0 to 32), most significant first.
  void WriteBits(uint32_t value, int count);
  void WriteBit(uint32_t bit) { WriteBits(bit & 1, 1); }
  void WriteUE(uint32_t value);
  void WriteSE(int32_t value);
  // Pads with `bit` up to the next byte boundary.
  void AlignWith(uint32_t bit);

  bool IsByteAligned() const { return pendingBits_ == 0; }
  // Bytes written so far (a partial byte is not counted until it is complete).
  int BytesWritten() const { return static_cast<int>(cur_ - start_); }
  bool Failed() const { return failed_; }

 private:
  void PutByte(BYTE byte);

  BYTE* start_;
  BYTE* cur_;
  BYTE* end_;
  uint32_t pending_ = 0;  // bits of the byte being filled, in its low bits
  int pendingBits_ = 0;   // 0 to 7
  int zeroRun_ = 0;       // zero bytes written in a row
  bool failed_ = false;
};
