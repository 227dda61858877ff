/*
 * Implements the task allocator directly on the C library heap.
 */
#include "com/taskmem.h"

#include <cstdlib>

LPVOID CoTaskMemAlloc(SIZE_T size) { return std::malloc(size); }

LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size) {
  // Handled here because realloc's result for size 0 varies between C libraries.
  if (block && size == 0) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, size);
}

void CoTaskMemFree(LPVOID block) { std::free(block); }
