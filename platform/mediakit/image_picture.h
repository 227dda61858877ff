// An image as the primitives' backends see it: a pixel layout, a size and
// up to three planes, each with its first row and its step (negative walks
// the rows bottom-up).
#pragma once

#include <cstddef>

#include "winbase/types.h"

namespace mediakit {

enum class PixelLayout : int {
  kGray,          // one 8-bit plane
  kYuy2,          // packed 4:2:2 Y0 U Y1 V
  kUyvy,          // packed 4:2:2 U Y0 V Y1
  kYvuPlanes,     // 4:2:0 planes Y, V, U
  kYuv422Planes,  // 4:2:2 planes Y, U, V
  kNv12,          // 4:2:0 luma plane, then interleaved U V
  kBgr32,         // B G R and a fourth byte
  kBgr24,         // B G R
};

struct Picture {
  PixelLayout layout = PixelLayout::kGray;
  int width = 0;
  int height = 0;
  BYTE* data[3] = {};
  ptrdiff_t step[3] = {};
};

// The planes of a layout, the bytes of one row of plane `i` at that width and
// its rows at that height.
int PlaneCount(PixelLayout layout);
int PlaneRowBytes(PixelLayout layout, int plane, int width);
int PlaneRows(PixelLayout layout, int plane, int height);

}  // namespace mediakit
