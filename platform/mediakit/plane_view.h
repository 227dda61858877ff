// A plane as the pixel kernels see it: a first line, the distance to the
// next (negative for a picture handed over upside down), the bytes of a
// line, the lines, and the bytes of one pixel.
#pragma once

#include <cstddef>

#include "mediakit/video_data.h"

namespace mediakit {

struct PlaneView {
  BYTE* data = nullptr;
  ptrdiff_t pitch = 0;
  int rowBytes = 0;
  int height = 0;
  int pixelBytes = 1;

  BYTE* Row(int y) const { return data + y * pitch; }
};

inline PlaneView ViewOf(const UMC::VideoPlane& plane) {
  return PlaneView{plane.data, static_cast<ptrdiff_t>(plane.pitch), static_cast<int>(plane.RowBytes()), plane.height,
                   plane.samplesPerPixel * plane.sampleSize};
}

// The same plane with its last line first.
inline PlaneView UpsideDown(const PlaneView& view) {
  PlaneView flipped = view;
  flipped.data = view.height > 0 ? view.Row(view.height - 1) : view.data;
  flipped.pitch = -view.pitch;
  return flipped;
}

}  // namespace mediakit
