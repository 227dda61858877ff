/*
 * Answers how many planes a layout has and how large each is, for the code that checks, slices or
 * allocates pictures.
 */
#include "mediakit/image_picture.h"

namespace mediakit {

int PlaneCount(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::kYvuPlanes:
    case PixelLayout::kYuv422Planes: return 3;
    case PixelLayout::kNv12: return 2;
    default: return 1;
  }
}

int PlaneRowBytes(PixelLayout layout, int plane, int width) {
  switch (layout) {
    case PixelLayout::kGray: return width;
    case PixelLayout::kYuy2:
    case PixelLayout::kUyvy: return 2 * width;
    case PixelLayout::kYvuPlanes:
    // Odd widths round down: 5 luma columns give 2 chroma bytes.
    case PixelLayout::kYuv422Planes: return plane == 0 ? width : width / 2;
    // Both planes have this length: the second holds width / 2 pairs of U and V, two bytes each.
    case PixelLayout::kNv12: return width;
    case PixelLayout::kBgr32: return 4 * width;
    case PixelLayout::kBgr24: return 3 * width;
  }
  return 0;
}

int PlaneRows(PixelLayout layout, int plane, int height) {
  // Only 4:2:0 chroma is halved vertically, so 1080 rows give 540; 4:2:2 planes keep every row.
  const bool chroma420 = (layout == PixelLayout::kYvuPlanes || layout == PixelLayout::kNv12) && plane > 0;
  return chroma420 ? height / 2 : height;
}

}  // namespace mediakit
