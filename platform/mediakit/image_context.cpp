/*
 * Hands out resources that are made on first use and kept for later calls: one SwsRunner, and per
 * scratch slot a block of memory that is replaced only by a larger one.
 */
#include "mediakit/image_context.h"

#include <cstdint>
#include <new>

#include "mediakit/sws_runner.h"

namespace mediakit {

const char* BackendName(ImageBackend backend) {
  switch (backend) {
    case ImageBackend::kChosen: return "chosen";
    case ImageBackend::kLibyuv: return "libyuv";
    case ImageBackend::kSwscale: return "libswscale";
    case ImageBackend::kOwn: return "own";
  }
  return "?";
}

ImageContext::ImageContext() = default;
ImageContext::~ImageContext() = default;

SwsRunner& ImageContext::Sws() {
  if (!sws_) sws_ = std::make_unique<SwsRunner>();
  return *sws_;
}

BYTE* ImageContext::Scratch(ScratchSlot slot, size_t bytes) {
  constexpr size_t kAlign = 64;
  Block& block = scratch_[static_cast<int>(slot)];
  if (block.bytes < bytes) {
    // Growing drops the old contents and invalidates earlier pointers into this slot. The size is
    // zeroed first so that a failed allocation leaves a consistent empty block.
    block.memory.reset();
    block.bytes = 0;
    block.memory.reset(new (std::nothrow) BYTE[bytes + kAlign]);
    if (!block.memory) return nullptr;
    block.bytes = bytes;
  }
  const auto address = reinterpret_cast<std::uintptr_t>(block.memory.get());
  // An address 16 bytes past a 64-byte boundary moves on by 48; the outer remainder turns a shift
  // of 64 into 0. The extra kAlign bytes pay for the shift.
  return block.memory.get() + ((kAlign - address % kAlign) % kAlign);
}

}  // namespace mediakit
