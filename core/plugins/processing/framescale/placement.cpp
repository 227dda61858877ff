/*
 * Computes scale factors and corners for a picture. The region mode sets corners at scale 1; the
 * others start from the two stretch factors, and padding or cropping then replaces one of them, so
 * that both sides scale nearly alike.
 */
#include "core/plugins/processing/framescale/placement.h"

#include <algorithm>

namespace framescale {
namespace {

// The factor with which `side` pixels scale to an even number of pixels:
// an odd rounded result grows by one.
double EvenFactor(double factor, int side) {
  // Ten pixels at 0.5 give 5, which becomes 6, so the factor returned is 0.6.
  const int scaled = static_cast<int>(side * factor + 0.5);
  return scaled % 2 != 0 ? static_cast<double>(scaled + 1) / side : factor;
}

void PlaceRegion(FrameKind kind, int width, int height, int outWidth, int outHeight, int regionLeft, int regionTop,
                 Placement* p) {
  if (outHeight > height) {
    p->dstY = (outHeight - height) / 2;
    // Planar chroma rows start at half the luma row: the row must be even.
    if (kind == FrameKind::kPlanar && p->dstY % 2 != 0) --p->dstY;
  }
  if (outWidth > width) p->dstX = (outWidth - width) / 2;
  if (outHeight < height && regionTop > 0) p->srcY = std::min(regionTop, height - outHeight);
  // The clamp keeps the region inside the input: left 700 with 720 columns and an output of 352
  // becomes 368.
  if (outWidth < width && regionLeft > 0) p->srcX = std::min(regionLeft, width - outWidth);
  p->chromaDstX = p->dstX / 2;
  p->chromaDstY = p->dstY / 2;
}

// 720x576 into 352x288 takes the smaller factor, 0.4889, for both sides; 6.4 rows are spare, so
// dstY is 3 and chromaDstY 1.
void Pad(int width, int height, int outWidth, int outHeight, Placement* p) {
  if (p->xFactor > p->yFactor) {
    p->xFactor = EvenFactor(p->yFactor, width);
    const double spare = outWidth - width * p->xFactor;
    p->dstX = static_cast<int>(spare * 0.5);
    p->chromaDstX = static_cast<int>(spare * 0.25);
  } else if (p->yFactor > p->xFactor) {
    p->yFactor = EvenFactor(p->xFactor, height);
    const double spare = outHeight - height * p->yFactor;
    p->dstY = static_cast<int>(spare * 0.5);
    p->chromaDstY = static_cast<int>(spare * 0.25);
  }
}

// Takes the larger factor and converts the excess back into source pixels, half of it cut at the
// near edge. 720x576 into 352x288 scales by 0.5 to 360 columns, so srcX is 8 / 0.5 * 0.5 = 8.
void Crop(int width, int height, int outWidth, int outHeight, Placement* p) {
  if (p->xFactor > p->yFactor) {
    p->yFactor = EvenFactor(p->xFactor, height);
    p->srcY = static_cast<int>((height * p->xFactor - outHeight) / p->yFactor * 0.5);
    p->chromaSrcY = static_cast<int>(p->srcY * 0.5);
  } else if (p->yFactor > p->xFactor) {
    p->xFactor = EvenFactor(p->yFactor, width);
    p->srcX = static_cast<int>((width * p->xFactor - outWidth) / p->xFactor * 0.5);
    p->chromaSrcX = p->srcX / 2;
  }
}

}  // namespace

Placement PlacePicture(FrameKind kind, int width, int height, int outWidth, int outHeight, int mode, int regionLeft,
                       int regionTop) {
  Placement p;
  if (mode == 1) {
    PlaceRegion(kind, width, height, outWidth, outHeight, regionLeft, regionTop, &p);
  } else {
    p.xFactor = static_cast<double>(outWidth) / width;
    p.yFactor = static_cast<double>(outHeight) / height;
    if (mode == 2) Pad(width, height, outWidth, outHeight, &p);
    if (mode == 3) Crop(width, height, outWidth, outHeight, &p);
  }
  if (mode == 1) {
    p.chromaSrcX = p.srcX / 2;
    p.chromaSrcY = p.srcY / 2;
  }
  if (kind == FrameKind::kPacked) p.dstX -= p.dstX % 2;
  return p;
}

}  // namespace framescale
