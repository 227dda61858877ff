// Bit reader over the payload of one H.264 NAL unit (its RBSP): bits are read
// most significant first and emulation prevention bytes (the 03 of 00 00 03)
// are passed over. The reader never touches a byte outside the payload: a read
// beyond its end yields zero bits and marks the reader as failed, so damaged
// syntax is reported instead of read from foreign memory.
#pragma once

#include <cstdint>

#include "winbase/types.h"

class H264Bitstream {
 public:
  H264Bitstream() = default;
  H264Bitstream(const BYTE* payload, int size) { Init(payload, size); }

  // Starts reading at the first byte of `payload` (`size` bytes).
  void Init(const BYTE* payload, int size);

  // `count` bits (0 to 32), most significant first.
  uint32_t ReadBits(int count);
  uint32_t ReadBit() { return ReadBits(1); }
  // One Exp-Golomb code as codeNum + 1; 0 when the code is longer than 32
  // bits or runs past the payload (the reader is then failed).
  uint32_t ReadGolombCode();
  // ue(v); UINT32_MAX on failure, which every range check refuses.
  uint32_t ReadUE() { return ReadGolombCode() - 1; }
  // se(v).
  int32_t ReadSE();

  // RBSP bits not read yet, up to and including the stop bit (the last 1 bit).
  int64_t BitsLeft() const;
  bool IsByteAligned() const { return (bitsRead_ & 7) == 0; }
  // True once a read went past the payload or met an overlong code.
  bool Failed() const { return failed_; }

 private:
  void Refill();
  int NextByte();

  const BYTE* cur_ = nullptr;  // next payload byte to load into the cache
  const BYTE* end_ = nullptr;
  uint64_t cache_ = 0;        // loaded bits, the next one at bit 63
  int cacheBits_ = 0;         // loaded bits not read yet
  int padBits_ = 0;           // of those, zero bits loaded from beyond the end
  int zeroRun_ = 0;           // zero bytes loaded in a row, for emulation prevention
  int trailingZeroBits_ = 0;  // zero bits after the stop bit
  int64_t bitsRead_ = 0;
  bool failed_ = false;
};
