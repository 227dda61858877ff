/*
 * Reads bits from the top of a 64-bit cache that Refill tops up through NextByte, where the
 * emulation prevention bytes drop out. Beyond the end Refill supplies zero bytes and counts them
 * in padBits_, so reading ahead is harmless and only consuming such a bit fails the reader.
 */
#include "core/plugins/rtmppush/parsers/h264_bitstream.h"

#include <bit>

namespace {

constexpr int kEmulationPrevention = 0x03;

}  // namespace

void H264Bitstream::Init(const BYTE* payload, int size) {
  cur_ = payload;
  end_ = payload + (size > 0 ? size : 0);
  cache_ = 0;
  cacheBits_ = 0;
  padBits_ = 0;
  zeroRun_ = 0;
  bitsRead_ = 0;
  failed_ = false;
  trailingZeroBits_ = 0;
  const BYTE* last = end_;
  while (last > cur_ && last[-1] == 0) --last;
  // A payload ending in 80 00 gives 8 + 7 = 15. An all-zero payload has no stop bit and keeps 0.
  if (last > cur_) trailingZeroBits_ = static_cast<int>(end_ - last) * 8 + std::countr_zero(last[-1]);
}

// The next RBSP byte, or -1 at the end of the payload.
int H264Bitstream::NextByte() {
  // The end is tested after this skip, because the skipped byte may be the last one.
  if (cur_ < end_ && zeroRun_ >= 2 && *cur_ == kEmulationPrevention) {
    ++cur_;
    zeroRun_ = 0;
  }
  if (cur_ >= end_) return -1;
  const int byte = *cur_++;
  zeroRun_ = byte == 0 ? zeroRun_ + 1 : 0;
  return byte;
}

void H264Bitstream::Refill() {
  // Stops with at least 57 bits loaded, enough for the largest read of 32, and keeps the shift
  // below from going negative.
  while (cacheBits_ <= 56) {
    int byte = NextByte();
    if (byte < 0) {
      byte = 0;
      padBits_ += 8;
    }
    cache_ |= static_cast<uint64_t>(byte) << (56 - cacheBits_);
    cacheBits_ += 8;
  }
}

uint32_t H264Bitstream::ReadBits(int count) {
  if (count <= 0) return 0;
  if (count > 32) count = 32;
  if (cacheBits_ < count) Refill();
  const uint32_t value = static_cast<uint32_t>(cache_ >> (64 - count));
  cache_ <<= count;
  cacheBits_ -= count;
  bitsRead_ += count;
  // Padding sits below the real bits, so fewer bits left than padding means some of it was
  // consumed.
  if (cacheBits_ < padBits_) failed_ = true;
  return value;
}

uint32_t H264Bitstream::ReadGolombCode() {
  int zeros = 0;
  while (ReadBit() == 0) {
    // At most 31 leading zeros, so the code fits 32 bits.
    if (failed_ || ++zeros > 31) {
      failed_ = true;
      return 0;
    }
  }
  if (zeros == 0) return 1;
  const uint32_t value = (1u << zeros) | ReadBits(zeros);
  return failed_ ? 0 : value;
}

int32_t H264Bitstream::ReadSE() {
  const uint32_t k = ReadGolombCode();
  const int32_t half = static_cast<int32_t>(k / 2);
  // Code 4 gives 2, code 5 gives -2; a failed code 0 gives 0.
  return (k & 1) ? -half : half;
}

// Counts the RBSP bytes still in the payload the way NextByte would load them.
int64_t H264Bitstream::BitsLeft() const {
  int64_t bytes = 0;
  int zeros = zeroRun_;
  for (const BYTE* p = cur_; p < end_; ++p) {
    if (zeros >= 2 && *p == kEmulationPrevention) {
      zeros = 0;
      continue;
    }
    zeros = *p == 0 ? zeros + 1 : 0;
    ++bytes;
  }
  const int64_t left = bytes * 8 + (cacheBits_ - padBits_) - trailingZeroBits_;
  return left > 0 ? left : 0;
}
