// Resizes of one 8-bit plane, packed 4:2:2 (YUY2 order) and 3- and 4-channel
// images, as the primitives define them: the source region clipped to the
// image, destination pixel (x, y) from the source at (x / xFactor, y /
// yFactor) of the region, only the scaled region written. Nearest neighbour
// is our own kernel; the other interpolations run on libyuv (linear and
// supersampling; packed 4:2:2 as Y, U and V planes) or libswscale (every one
// but nearest; 3- and 4-channel images channel by channel). Not thread-safe
// per context.
#pragma once

#include <array>

#include "mediakit/image_context.h"
#include "mediakit/image_picture.h"
#include "mediakit/ipp_image.h"

namespace mediakit {

struct ResizeRequest {
  PixelLayout layout;  // kGray, kYuy2, kBgr24 or kBgr32
  const BYTE* src;
  IppiSize srcSize;
  int srcStep;
  IppiRect srcRoi;
  BYTE* dst;
  int dstStep;
  IppiSize dstSize;
  double xFactor;
  double yFactor;
  int interpolation;
};

IppStatus Resize(const ResizeRequest& request, ImageContext& context);

// Three one-plane requests of one 4:2:0 image (the same factors and
// interpolation): one libswscale pass when the chroma regions are the luma
// region's halves, else each request on its own.
IppStatus ResizeYuv420(const std::array<ResizeRequest, 3>& planes, ImageContext& context);

// The part of a resize the backends see: the clipped source region and the
// destination pixels written.
struct ResizeWindow {
  const BYTE* src;  // the region's first pixel
  ptrdiff_t srcStep;
  int srcWidth;  // the clipped region
  int srcHeight;
  BYTE* dst;
  ptrdiff_t dstStep;
  int dstWidth;  // the scaled region, within the destination
  int dstHeight;
  double xFactor;
  double yFactor;
};

// Our nearest-neighbour kernel: source column min(floor(x / xFactor),
// srcWidth - 1), row likewise; for packed 4:2:2 the chroma of destination
// pair j is that of the source pair holding the column of pixel 2j.
bool NearestResize(const ResizeWindow& window, PixelLayout layout, ImageContext& context);

}  // namespace mediakit
