/*
 * Maps whole pages between two inaccessible ones and sets the requested bytes flush against the
 * rear one.
 */
#include "support/guarded_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ORVA_POISON(address, bytes) ASAN_POISON_MEMORY_REGION(address, bytes)
#define ORVA_UNPOISON(address, bytes) ASAN_UNPOISON_MEMORY_REGION(address, bytes)
#else
#define ORVA_POISON(address, bytes) ((void)(address), (void)(bytes))
#define ORVA_UNPOISON(address, bytes) ((void)(address), (void)(bytes))
#endif

namespace orvatest {

GuardedBuffer::GuardedBuffer(std::size_t bytes) : size_(bytes) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t pages = (bytes + page - 1) / page;
  // The two extra pages are the guards. For zero bytes they are the whole region, and data_ points
  // at the rear one.
  regionBytes_ = (pages + 2) * page;
  void* region = mmap(nullptr, regionBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) throw std::runtime_error("GuardedBuffer: mmap failed");
  region_ = static_cast<std::uint8_t*>(region);
  mprotect(region_, page, PROT_NONE);
  mprotect(region_ + (pages + 1) * page, page, PROT_NONE);
  // With 4096-byte pages, 5000 bytes take 2 pages: data_ is at offset 12288 - 5000 = 7288, behind
  // 3192 bytes of slack. Its alignment therefore follows from the size.
  data_ = region_ + (pages + 1) * page - bytes;
  ORVA_POISON(region_ + page, pages * page - bytes);
}

GuardedBuffer::~GuardedBuffer() {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Poisoning belongs to the addresses, so it is lifted before a later mapping can reuse them.
  ORVA_UNPOISON(region_ + page, regionBytes_ - 2 * page);
  munmap(region_, regionBytes_);
}

}  // namespace orvatest
