// What one filter instance keeps for the image primitives: its libswscale
// contexts, scratch rows that stay allocated between frames, and (for tests
// and benchmarks) a backend every operation is forced onto. Not thread-safe:
// a filter uses its context from its streaming thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "winbase/types.h"

namespace mediakit {

enum class ImageBackend : int {
  kChosen,  // the backend image_backends.cpp chose for the operation
  kLibyuv,
  kSwscale,
  kOwn,  // our own kernels
};

const char* BackendName(ImageBackend backend);

class SwsRunner;

// The primitives' scratch memory, one block each.
enum class ScratchSlot : int {
  kConversionBand,  // BGR32 rows of two-step conversions
  kAlphaRow,        // a row of fourth-byte values
  kResizeSource,    // the channel planes of a resize's source region
  kResizeScaled,    // the scaled channel planes
  kNearestColumns,  // the source columns of a nearest-neighbour resize
  kCount,
};

class ImageContext {
 public:
  ImageContext();
  ~ImageContext();
  ImageContext(const ImageContext&) = delete;
  ImageContext& operator=(const ImageContext&) = delete;

  // kChosen (the default) runs each operation on its chosen backend; another
  // value runs every operation on that one, and those it cannot do answer
  // ippStsNotSupportedModeErr.
  void ForceBackend(ImageBackend backend) { forced_ = backend; }
  // The backend an operation whose choice is `chosen` runs on.
  ImageBackend Effective(ImageBackend chosen) const { return forced_ == ImageBackend::kChosen ? chosen : forced_; }

  // For the primitives: the libswscale runner, and the scratch block of
  // `slot` with at least `bytes` bytes, 64-byte aligned (null when it cannot
  // be allocated). Blocks stay allocated until the context goes.
  SwsRunner& Sws();
  BYTE* Scratch(ScratchSlot slot, size_t bytes);

 private:
  struct Block {
    std::unique_ptr<BYTE[]> memory;
    size_t bytes = 0;
  };

  ImageBackend forced_ = ImageBackend::kChosen;
  std::unique_ptr<SwsRunner> sws_;
  Block scratch_[static_cast<int>(ScratchSlot::kCount)];
};

}  // namespace mediakit
