/*
 * Has the C library release unused heap memory, keeping no spare room at the top.
 */
#include "engine/util/freed_memory.h"

#include <malloc.h>

namespace engine {

void ReturnFreedMemory() { malloc_trim(0); }

}  // namespace engine
