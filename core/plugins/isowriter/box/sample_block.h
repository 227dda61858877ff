// Sample blocks: one access unit's payload with its times and flags, in one
// allocation with spare room before the payload so that a short prefix can be
// added in place.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int64_t kBlockNoTime = INT64_MAX;

struct SampleBlock {
  SampleBlock* next = nullptr;
  int64_t pts = 0;     // microseconds
  int64_t dts = 0;     // microseconds; kBlockNoTime when none
  int64_t length = 0;  // duration, microseconds
  uint32_t flags = 0;  // MP4_SAMPLE_* values
  int32_t temporalReference = -1;
  uint32_t reserved1 = 0;
  uint32_t reserved2 = 0;
  size_t size = 0;  // payload bytes
  uint8_t* data = nullptr;
  uint8_t* start = nullptr;  // the payload area's first byte
  size_t capacity = 0;       // bytes from `start` to the end of the allocation
};

// A block with room for `size` payload bytes; null (logged) without memory.
SampleBlock* block_New(size_t size);
void block_Free(SampleBlock* block);
// Makes room for `prefix` more bytes in front of the payload and sets the
// payload size to `size` + `prefix` (the old payload follows the prefix). May
// return a new block (the old one is then freed). Null for a negative prefix,
// a resulting size below 1, or no memory; the block is freed in every case
// that returns null.
SampleBlock* block_Realloc(SampleBlock* block, int64_t prefix, int64_t size);
