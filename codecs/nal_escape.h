// H.264 emulation prevention, kept apart from bit reading and writing: a NAL
// unit's payload never holds 00 00 00, 00 00 01, 00 00 02 or 00 00 03 except
// where an 03 was put in to prevent it, and that 03 is not part of the RBSP.
#pragma once

#include <cstddef>
#include <cstdint>

#include "winbase/types.h"

inline constexpr BYTE kEmulationPreventionByte = 0x03;

// The RBSP bytes of an escaped NAL unit payload, one at a time: each 03 that
// follows two zero bytes is passed over.
class RbspByteSource {
 public:
  RbspByteSource() = default;
  RbspByteSource(const BYTE* payload, int size) : cur_(payload), end_(payload + (size > 0 ? size : 0)) {}

  // The next RBSP byte, or -1 at the end of the payload.
  int Next() {
    if (cur_ < end_ && zeroRun_ >= 2 && *cur_ == kEmulationPreventionByte) {
      ++cur_;
      zeroRun_ = 0;
    }
    if (cur_ >= end_) return -1;
    const int byte = *cur_++;
    zeroRun_ = byte == 0 ? zeroRun_ + 1 : 0;
    return byte;
  }
  // RBSP bytes Next would still deliver.
  int64_t Remaining() const;

 private:
  const BYTE* cur_ = nullptr;
  const BYTE* end_ = nullptr;
  int zeroRun_ = 0;  // zero bytes delivered in a row
};

// The most bytes NalEscape can write for `size` RBSP bytes.
inline size_t NalEscapedSizeLimit(size_t size) { return size + size / 2 + 1; }

// Writes the `size` RBSP bytes at `rbsp` to `out` with an 03 before every byte
// of value 0 to 3 that follows two zero bytes. Answers the bytes written, or
// -1 (nothing usable written) when they do not fit in `capacity`.
int64_t NalEscape(const BYTE* rbsp, size_t size, BYTE* out, size_t capacity);
