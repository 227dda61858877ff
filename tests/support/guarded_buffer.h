// Bytes of an exact size that end at an unmapped page and start one page
// after another, so reading or writing past either end faults, whichever
// code does it (libraries the sanitizers do not see included). The slack in
// front of the bytes is poisoned for AddressSanitizer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvatest {

class GuardedBuffer {
 public:
  explicit GuardedBuffer(std::size_t bytes);
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::uint8_t* region_ = nullptr;
  std::size_t regionBytes_ = 0;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace orvatest
