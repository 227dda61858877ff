#include "codecs/h264_start_code.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// Coded data holds a 01 byte about every 256 bytes but hardly ever 00 00 01.
// The search tests 64 positions at a time and branches only where two zeros
// meet, so no random byte of the data makes it mispredict. A lane of
// max(previous-but-one, previous, this ^ 01) is zero exactly where a 01
// follows 00 00. GCC's vector extension maps this onto SSE2 or NEON.
using Block = BYTE __attribute__((vector_size(16)));
using Mask = signed char __attribute__((vector_size(16)));  // what comparing blocks gives
constexpr int kBlockSize = sizeof(Block);
constexpr int kBlocksPerStride = 4;
constexpr int kStrideSize = kBlockSize * kBlocksPerStride;
static_assert(std::endian::native == std::endian::little, "the first match is the lowest bits of a lane");

Block Load(const BYTE* p) {
  Block block;
  std::memcpy(&block, p, sizeof block);
  return block;
}

Block Min(const Block& a, const Block& b) { return a < b ? a : b; }
Block Max(const Block& a, const Block& b) { return a > b ? a : b; }

// Zero in each of the 16 lanes from `p` that ends a start code.
Block StartCodeEnds(const BYTE* p) { return Max(Max(Load(p - 2), Load(p - 1)), Load(p) ^ 1); }

// The index of the first zero lane; kBlockSize when there is none.
int FirstZeroLane(const Block& block) {
  const Mask zeros = block == 0;
  std::uint64_t lanes[2];
  std::memcpy(lanes, &zeros, sizeof lanes);
  if (lanes[0] != 0) return std::countr_zero(lanes[0]) / 8;
  if (lanes[1] != 0) return 8 + std::countr_zero(lanes[1]) / 8;
  return kBlockSize;
}

// Zero in each of the 16 lanes from `p` that two zero bytes precede.
Block ZeroPairEnds(const BYTE* p) { return Max(Load(p - 2), Load(p - 1)); }

// The offset of the first start code end in the 64 bytes from `p`; kStrideSize when none ends there.
// Two zeros in a row are as rare as start codes (else only in 00 00 03), so
// the whole pattern is tested only where they are.
int FindStartCodeEnd(const BYTE* p) {
  const Block pairs = Min(Min(ZeroPairEnds(p), ZeroPairEnds(p + kBlockSize)),
                          Min(ZeroPairEnds(p + 2 * kBlockSize), ZeroPairEnds(p + 3 * kBlockSize)));
  if (FirstZeroLane(pairs) == kBlockSize) return kStrideSize;
  for (int block = 0; block < kBlocksPerStride; ++block) {
    const int lane = FirstZeroLane(StartCodeEnds(p + block * kBlockSize));
    if (lane < kBlockSize) return block * kBlockSize + lane;
  }
  return kStrideSize;
}

bool IsStartCodeEnd(const BYTE* p) { return p[0] == 1 && p[-1] == 0 && p[-2] == 0; }

// The start code whose 01 is at `end`; a zero before it, from `from` on, makes it 4 bytes long.
int StartCodeAt(const BYTE* data, int from, const BYTE* end, int* startCodeLength) {
  const int position = static_cast<int>(end - data) - 2;
  const bool fourBytes = position > from && end[-3] == 0;
  if (startCodeLength) *startCodeLength = fourBytes ? 4 : 3;
  return fourBytes ? position - 1 : position;
}

}  // namespace

int FindStartCode(const BYTE* data, int from, int length, int* startCodeLength) {
  if (from < 0) from = 0;
  if (!data || length - from < 3) return -1;
  const BYTE* p = data + from + 2;  // where the 01 of a start code at `from` lies
  const BYTE* end = data + length;
  for (; end - p >= kStrideSize; p += kStrideSize) {
    const int offset = FindStartCodeEnd(p);
    if (offset < kStrideSize) return StartCodeAt(data, from, p + offset, startCodeLength);
  }
  for (; p < end; ++p) {
    if (IsStartCodeEnd(p)) return StartCodeAt(data, from, p, startCodeLength);
  }
  return -1;
}
