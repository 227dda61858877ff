/*
 * Manages the memory of sample blocks, which either own their payload or point at a caller's
 * bytes. An owning block is one allocation with spare room ahead of the payload, so a prefix can
 * often be added without copying. A null start marks a view; block_Own turns one into an owner.
 */
#include "core/plugins/isowriter/box/sample_block.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "common/debuglog.h"

namespace {

// Spare room before the payload of a new block, for prefixes added in place
// (length fields widened from 3-byte start codes, a KLV header).
constexpr size_t kPrefixRoom = 256;
constexpr size_t kAlignment = 16;
constexpr size_t kExtraBytes = kPrefixRoom + 2 * kAlignment;  // 288

// The block header and its payload area share one allocation: the header at
// the start, the payload area behind it, aligned.
size_t HeaderBytes() { return (sizeof(SampleBlock) + kAlignment - 1) / kAlignment * kAlignment; }

SampleBlock* Allocate(size_t payloadArea) {
  if (payloadArea > SIZE_MAX - HeaderBytes()) return nullptr;
  void* memory = std::malloc(HeaderBytes() + payloadArea);
  if (!memory) return nullptr;
  // Constructed inside malloc'd memory, so block_Free must run the destructor and then free();
  // delete would not match.
  auto* block = new (memory) SampleBlock;
  block->start = static_cast<uint8_t*>(memory) + HeaderBytes();
  block->capacity = payloadArea;
  return block;
}

}  // namespace

SampleBlock* block_New(size_t size) {
  // The check keeps the sum from wrapping. A size of 100 takes 388 bytes: 256 before the payload
  // and 32 behind it.
  SampleBlock* block = size <= SIZE_MAX - kExtraBytes ? Allocate(size + kExtraBytes) : nullptr;
  if (!block) {
    orvaDbgLog(TRACE, 7, L"block_New: could not allocate memory");
    return nullptr;
  }
  block->data = block->start + kPrefixRoom;
  block->size = size;
  return block;
}

SampleBlock* block_View(const uint8_t* data, size_t size) {
  SampleBlock* block = Allocate(0);
  if (!block) {
    orvaDbgLog(TRACE, 7, L"block_View: could not allocate memory");
    return nullptr;
  }
  // Allocate left start pointing behind the header; null makes this a view. The viewed bytes must
  // outlive it.
  block->start = nullptr;
  block->capacity = 0;
  block->data = const_cast<uint8_t*>(data);
  block->size = size;
  return block;
}

bool block_IsView(const SampleBlock* block) { return block->start == nullptr; }

SampleBlock* block_NewLike(const SampleBlock& block, size_t size) {
  SampleBlock* made = block_New(size);
  if (!made) return nullptr;
  made->pts = block.pts;
  made->dts = block.dts;
  made->length = block.length;
  made->flags = block.flags;
  made->temporalReference = block.temporalReference;
  return made;
}

// A view is consumed even when the copy fails, so only the result may be used afterwards.
SampleBlock* block_Own(SampleBlock* block) {
  if (!block_IsView(block)) return block;
  SampleBlock* owned = block_NewLike(*block, block->size);
  if (owned && block->size > 0) std::memcpy(owned->data, block->data, block->size);
  block_Free(block);
  return owned;
}

void block_Free(SampleBlock* block) {
  if (!block) return;
  block->~SampleBlock();
  std::free(block);
}

// `size` excludes the prefix, whose bytes the caller must fill. Failure frees the block too.
SampleBlock* block_Realloc(SampleBlock* block, int64_t prefix, int64_t size) {
  if (!block) return nullptr;
  if (prefix < 0 || size + prefix < 1 || size < 0) {
    block_Free(block);
    return nullptr;
  }
  const size_t room = static_cast<size_t>(block->data - block->start);
  const size_t newSize = static_cast<size_t>(size + prefix);
  const size_t kept = block->size < static_cast<size_t>(size) ? block->size : static_cast<size_t>(size);
  // For a new 1000-byte block and a prefix of 4, 1004 fits in 1288 - 252 = 1036, so data just
  // steps back 4 bytes.
  if (static_cast<size_t>(prefix) <= room && newSize <= block->capacity - (room - prefix)) {
    block->data -= prefix;
    block->size = newSize;
    return block;
  }
  SampleBlock* grown = block_NewLike(*block, newSize);
  if (!grown) {
    block_Free(block);
    return nullptr;
  }
  std::memcpy(grown->data + prefix, block->data, kept);
  block_Free(block);
  return grown;
}
