// Giving the memory a stopped graph freed back to the system. The C library
// keeps freed blocks for reuse; a graph's buffers (encoders' pictures, the
// writers' parsers, threads' allocations) are freed in many blocks over many
// threads, and what stays kept grew the process by megabytes at every
// broadcast. Threads: any; the library takes its own locks.
#pragma once

namespace engine {

void ReturnFreedMemory();

}  // namespace engine
