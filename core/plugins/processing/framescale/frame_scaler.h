// FrameScaler: turns one input frame into one output frame of the resizer
// by three paths, chosen by the input's kind: planar 4:2:0 (into a planar
// output, or through a 4:2:2 work buffer packed into a YUY2, UYVY or HDYC
// output), packed 4:2:2 (scaled in YUY2 order; UYVY and HDYC are swapped
// into a copy and back in the output) and RGB24. The input frame is only
// read: deinterlacing and byte swaps work in the input copy buffer. Both
// buffers are 16-byte aligned and padded by 96 pixels a row.
//
// Not thread-safe: the filter calls it under its receive lock only.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

#include "core/plugins/processing/framescale/placement.h"
#include "core/plugins/processing/framescale/resize_formats.h"
#include "core/plugins/processing/framescale/resize_settings.h"
#include "mediakit/image_context.h"

namespace framescale {

class FrameScaler {
 public:
  // The geometry of each side (from the type in force) and its buffer;
  // false when the buffer cannot be allocated.
  bool SetInput(const GUID& subtype, int width, int height);
  bool SetOutput(const GUID& subtype, int width, int height);
  const FrameLayout& InputFrame() const { return in_; }
  const FrameLayout& OutputFrame() const { return out_; }

  // S_OK with the output frame written; S_FALSE (logged, nothing written)
  // when either side is not set or a buffer is shorter than its frame.
  HRESULT Scale(const BYTE* in, std::size_t inBytes, BYTE* out, std::size_t outBytes, const ResizeSettings& settings);

  mediakit::ImageContext& Images() { return images_; }

 private:
  struct AlignedFree {
    void operator()(BYTE* block) const { ::operator delete[](block, std::align_val_t{16}); }
  };
  using Block = std::unique_ptr<BYTE[], AlignedFree>;
  static bool Reallocate(Block* block, std::size_t bytes);

  void ScalePlanar(const BYTE* in, BYTE* out, const ResizeSettings& s, int interpolation);
  void ScalePacked(const BYTE* in, BYTE* out, const ResizeSettings& s, int interpolation);
  void ScaleRgb24(const BYTE* in, BYTE* out, const ResizeSettings& s, int interpolation);
  // The input deinterlaced into the copy buffer.
  const BYTE* Deinterlaced(const BYTE* in, int mode);
  Placement Place(const ResizeSettings& s) const;

  GUID inSubtype_ = GUID_NULL;
  GUID outSubtype_ = GUID_NULL;
  FrameLayout in_;
  FrameLayout out_;
  Block inputCopy_;
  Block work_;
  mediakit::ImageContext images_;
};

}  // namespace framescale
