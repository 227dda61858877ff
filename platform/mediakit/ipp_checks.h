// The argument checks the image primitives share: null pointers, empty
// regions and row steps shorter than a row give the library's error codes.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "mediakit/image_picture.h"
#include "mediakit/ipp_image.h"

namespace mediakit {

inline bool StepHolds(std::int64_t step, int width, int bytesPerPixel) {
  return std::llabs(step) >= static_cast<std::int64_t>(width) * bytesPerPixel;
}

inline IppStatus CheckRegions(const void* src, int srcStep, int srcPixelBytes, const void* dst, int dstStep,
                              int dstPixelBytes, IppiSize roi) {
  if (!src || !dst) return ippStsNullPtrErr;
  if (roi.width <= 0 || roi.height <= 0) return ippStsSizeErr;
  if (!StepHolds(srcStep, roi.width, srcPixelBytes) || !StepHolds(dstStep, roi.width, dstPixelBytes)) {
    return ippStsStepErr;
  }
  return ippStsNoErr;
}

inline IppStatus CheckRegion(const void* src, int srcStep, const void* dst, int dstStep, IppiSize roi, int pixelBytes) {
  return CheckRegions(src, srcStep, pixelBytes, dst, dstStep, pixelBytes, roi);
}

// Every plane present with a step that holds its row; a size above 0, even
// where the layout subsamples chroma.
inline IppStatus CheckPicture(const Picture& picture) {
  if (picture.width <= 0 || picture.height <= 0) return ippStsSizeErr;
  const bool pairs = picture.layout == PixelLayout::kYuy2 || picture.layout == PixelLayout::kUyvy;
  const bool quads = picture.layout == PixelLayout::kYvuPlanes || picture.layout == PixelLayout::kNv12;
  if ((pairs || quads) && picture.width % 2 != 0) return ippStsSizeErr;
  if (quads && picture.height % 2 != 0) return ippStsSizeErr;
  for (int p = 0; p < PlaneCount(picture.layout); ++p) {
    if (!picture.data[p]) return ippStsNullPtrErr;
    if (!StepHolds(picture.step[p], PlaneRowBytes(picture.layout, p, picture.width), 1)) return ippStsStepErr;
  }
  return ippStsNoErr;
}

}  // namespace mediakit
