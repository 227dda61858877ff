// Writes header fields most significant bit first at a running bit position
// of a caller's byte buffer, as the transport stream headers and tables are
// laid out. The caller sizes the buffer; bits are OR-ed into bytes the writer
// clears as it reaches them.
#pragma once

#include <cstddef>

#include "winbase/types.h"

class TsBitWriter {
 public:
  explicit TsBitWriter(BYTE* buffer) : buffer_(buffer) {}

  // The low `bits` bits of `value` (bits 1 to 32).
  void Put(int bits, DWORD value);
  // The low 33 bits of `value` (the transport stream's 90 kHz clock width).
  void Put33(ULONGLONG value);
  // Bytes begun so far.
  size_t ByteCount() const { return (bit_position_ + 7) / 8; }

 private:
  BYTE* buffer_;
  size_t bit_position_ = 0;
};
