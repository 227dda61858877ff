// The one bit reader of the codec toolkit. Bits are read most significant
// first from a byte source; the reader never touches a byte outside its
// input: a read beyond the end yields zero bits and marks the reader as
// failed, so damaged syntax is reported instead of read from foreign memory.
//
// The byte source is a separate step: `BitReader` reads the bytes as they
// are, `RbspReader` reads an H.264 NAL unit payload and passes over its
// emulation prevention bytes (nal_escape.h).
#pragma once

#include <bit>
#include <cstdint>

#include "codecs/nal_escape.h"
#include "winbase/types.h"

// The bytes of a buffer as they are.
class PlainByteSource {
 public:
  PlainByteSource() = default;
  PlainByteSource(const BYTE* data, int size) : cur_(data), end_(data + (size > 0 ? size : 0)) {}

  // The next byte, or -1 at the end.
  int Next() { return cur_ < end_ ? *cur_++ : -1; }
  // Bytes Next would still deliver.
  int64_t Remaining() const { return end_ - cur_; }

 private:
  const BYTE* cur_ = nullptr;
  const BYTE* end_ = nullptr;
};

template <class ByteSource>
class BasicBitReader {
 public:
  BasicBitReader() = default;
  BasicBitReader(const BYTE* data, int size) { Init(data, size); }

  // Starts reading at the first byte of `data` (`size` bytes).
  void Init(const BYTE* data, int size) {
    *this = BasicBitReader();
    source_ = ByteSource(data, size);
    const BYTE* end = data + (size > 0 ? size : 0);
    const BYTE* last = end;
    while (last > data && last[-1] == 0) --last;
    if (last > data) trailingZeroBits_ = static_cast<int>(end - last) * 8 + std::countr_zero(last[-1]);
  }

  // `count` bits (0 to 32), most significant first.
  uint32_t ReadBits(int count) {
    if (count <= 0) return 0;
    if (count > 32) count = 32;
    if (cacheBits_ < count) Refill();
    const uint32_t value = static_cast<uint32_t>(cache_ >> (64 - count));
    cache_ <<= count;
    cacheBits_ -= count;
    bitsRead_ += count;
    if (cacheBits_ < padBits_) failed_ = true;
    return value;
  }
  uint32_t ReadBit() { return ReadBits(1); }
  // Passes over `count` bits.
  void Skip(int64_t count) {
    for (; count > 32; count -= 32) ReadBits(32);
    ReadBits(static_cast<int>(count));
  }
  // One Exp-Golomb code as codeNum + 1; 0 when the code is longer than 32
  // bits or runs past the input (the reader is then failed).
  uint32_t ReadGolombCode() {
    int zeros = 0;
    while (ReadBit() == 0) {
      if (failed_ || ++zeros > 31) {
        failed_ = true;
        return 0;
      }
    }
    if (zeros == 0) return 1;
    const uint32_t value = (1u << zeros) | ReadBits(zeros);
    return failed_ ? 0 : value;
  }
  // ue(v); UINT32_MAX on failure, which every range check refuses.
  uint32_t ReadUE() { return ReadGolombCode() - 1; }
  // se(v).
  int32_t ReadSE() {
    const uint32_t k = ReadGolombCode();
    const int32_t half = static_cast<int32_t>(k / 2);
    return (k & 1) ? -half : half;
  }

  // Bits not read yet, up to and including the last 1 bit of the input (an
  // H.264 RBSP's stop bit).
  int64_t BitsLeft() const {
    const int64_t left = source_.Remaining() * 8 + (cacheBits_ - padBits_) - trailingZeroBits_;
    return left > 0 ? left : 0;
  }
  int64_t BitsRead() const { return bitsRead_; }
  bool IsByteAligned() const { return (bitsRead_ & 7) == 0; }
  // True once a read went past the input or met an overlong code.
  bool Failed() const { return failed_; }

 private:
  void Refill() {
    while (cacheBits_ <= 56) {
      int byte = source_.Next();
      if (byte < 0) {
        byte = 0;
        padBits_ += 8;
      }
      cache_ |= static_cast<uint64_t>(byte) << (56 - cacheBits_);
      cacheBits_ += 8;
    }
  }

  ByteSource source_;
  uint64_t cache_ = 0;        // loaded bits, the next one at bit 63
  int cacheBits_ = 0;         // loaded bits not read yet
  int padBits_ = 0;           // of those, zero bits loaded from beyond the end
  int trailingZeroBits_ = 0;  // zero bits after the last 1 bit of the input
  int64_t bitsRead_ = 0;
  bool failed_ = false;
};

using BitReader = BasicBitReader<PlainByteSource>;
using RbspReader = BasicBitReader<RbspByteSource>;
