// The JSON reader's node storage: memory handed out from blocks, newest
// first, never freed one by one; the whole tree goes with one Free.
#pragma once

#include <cstddef>

namespace engine {

class JsonBlockAllocator {
 public:
  // Blocks of `blockSize` bytes (their header included), or larger for a larger request.
  explicit JsonBlockAllocator(std::size_t blockSize) : blockSize_(blockSize) {}
  ~JsonBlockAllocator() { Free(); }
  JsonBlockAllocator(const JsonBlockAllocator&) = delete;
  JsonBlockAllocator& operator=(const JsonBlockAllocator&) = delete;

  // `size` bytes aligned for any object: from the newest block when they fit,
  // else from a new block. Throws std::bad_alloc when no block can hold them.
  void* Allocate(std::size_t size);
  // Frees every block.
  void Free();

 private:
  struct Block {
    std::size_t size;  // in bytes, the header included
    std::size_t used;  // in bytes, the header included
    Block* next;       // the next older block
  };

  Block* newest_ = nullptr;
  std::size_t blockSize_;
};

}  // namespace engine
