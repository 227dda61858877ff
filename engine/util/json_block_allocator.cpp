/*
 * Hands out memory by moving a fill mark through the newest block. A request that does not fit
 * starts a new block, and the rest of the older one stays unused. Free walks the blocks from
 * newest to oldest.
 */
#include "engine/util/json_block_allocator.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>

namespace engine {
namespace {

constexpr std::size_t kAlignment = alignof(std::max_align_t);

// `size` rounded up to the alignment; false when that does not fit a size_t.
bool RoundUp(std::size_t size, std::size_t& rounded) {
  if (size > std::numeric_limits<std::size_t>::max() - (kAlignment - 1)) return false;
  // With an alignment of 16, 20 becomes (20 + 15) / 16 * 16 = 32.
  rounded = (size + kAlignment - 1) / kAlignment * kAlignment;
  return true;
}

}  // namespace

void* JsonBlockAllocator::Allocate(std::size_t size) {
  std::size_t header = 0;
  std::size_t request = 0;
  RoundUp(sizeof(Block), header);
  if (!RoundUp(size, request)) throw std::bad_alloc();
  // Compares with the room left instead of adding to `used`, so a huge request cannot overflow the
  // test.
  if (newest_ && request <= newest_->size - newest_->used) {
    void* memory = reinterpret_cast<char*>(newest_) + newest_->used;
    newest_->used += request;
    return memory;
  }
  if (request > std::numeric_limits<std::size_t>::max() - header) throw std::bad_alloc();
  const std::size_t bytes = std::max(blockSize_, header + request);
  void* memory = std::malloc(bytes);
  if (!memory) throw std::bad_alloc();
  newest_ = new (memory) Block{bytes, header + request, newest_};
  return static_cast<char*>(memory) + header;
}

// Leaves newest_ null, so a second call does nothing and Allocate can start afresh.
void JsonBlockAllocator::Free() {
  while (newest_) {
    Block* older = newest_->next;
    std::free(newest_);
    newest_ = older;
  }
}

}  // namespace engine
