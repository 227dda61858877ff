// The task allocator: memory that crosses interfaces and is freed by the
// receiver. One allocator serves the whole process (this shared library), so
// memory from any module can be freed by any other.
#pragma once

#include "winbase/types.h"

// Null when out of memory.
LPVOID CoTaskMemAlloc(SIZE_T size);
// A null block allocates; a size of 0 frees the block and returns null; on
// failure null is returned and the block is left as it was.
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size);
// Null is allowed.
void CoTaskMemFree(LPVOID block);
