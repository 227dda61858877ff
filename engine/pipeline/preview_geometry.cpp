/*
 * Works out, from plain integers, the part of a frame a preview shows and the size of the frame a
 * reader gets. The two public functions are independent and keep no state, so they can run on any
 * thread.
 */
#include "engine/pipeline/preview_geometry.h"

namespace engine {
namespace {

bool SameShape(int w1, int h1, int w2, int h2) {
  // Cross-multiplied to stay exact in integers: 640x480 is 4:3 because 480*4 = 640*3 = 1920. Both
  // sizes must have the same one of the two shapes.
  const bool both43 = h1 * 4 == w1 * 3 && h2 * 4 == w2 * 3;
  const bool both169 = h1 * 16 == w1 * 9 && h2 * 16 == w2 * 9;
  return both43 || both169;
}

// The offset and length of a centred cut of `wanted` out of `length`.
void CentredCut(int length, int wanted, int& offset, int& cutLength) {
  // Halving rounds down, so an odd remainder stays in the cut: 50 out of 101 gives offset 25 and
  // length 51.
  offset = wanted < length ? (length - wanted) / 2 : 0;
  cutLength = length - 2 * offset;
}

}  // namespace

void GetPreviewSourceRect(int width, int height, int previewWidth, int previewHeight, RECT& rect, bool& cut) {
  rect = RECT{0, 0, width, height};
  if (!previewWidth || !previewHeight || SameShape(previewWidth, previewHeight, width, height)) return;
  int x = 0, cutWidth = 0, y = 0, cutHeight = 0;
  CentredCut(width, previewWidth, x, cutWidth);
  CentredCut(height, previewHeight, y, cutHeight);
  // Fails for a frame with zero width or height, which keeps the whole-frame rectangle and leaves
  // `cut` alone.
  if (x >= 0 && y >= 0 && cutWidth > 0 && cutHeight > 0 && x + cutWidth <= width && y + cutHeight <= height) {
    rect = RECT{x, y, x + cutWidth, y + cutHeight};
    cut = true;
  }
}

FrameGeometry GetFrameGeometry(int regionWidth, int regionHeight, int previewWidth, int previewHeight,
                               bool sampleGrabber, bool rgb32) {
  FrameGeometry geometry{regionWidth, regionHeight};
  if (previewWidth && previewWidth != geometry.width) {
    geometry.width = previewWidth;
    geometry.sizeChanged = true;
  }
  if (previewHeight && previewHeight != geometry.height) {
    geometry.height = previewHeight;
    geometry.sizeChanged = true;
  }
  if (sampleGrabber) {
    geometry.stride = geometry.width * (rgb32 ? 4 : 3);
    geometry.size = geometry.height * geometry.stride;
  }
  return geometry;
}

}  // namespace engine
