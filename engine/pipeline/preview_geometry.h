// The preview's picture maths, free of any window: which part of a frame the
// preview shows when a preview size is set ("PreviewSize").
#pragma once

#include "winbase/types.h"

namespace engine {

// The source rectangle of a `width` x `height` frame for a preview of
// `previewWidth` x `previewHeight` (0 for either: no preview size). Starts as
// the whole frame; when a preview size is set and the frame and the preview
// do not share the 4:3 or the 16:9 shape, the centred cut of the preview size
// (clamped to the frame), and `cut` is set. `cut` is left alone otherwise.
void GetPreviewSourceRect(int width, int height, int previewWidth, int previewHeight, RECT& rect, bool& cut);

// The frame the fetch-frames reader draws: the region's frame size, or the
// preview size where one is set and differs (`sizeChanged`); stride and size
// of the grabber's rows (0 without a sample grabber).
struct FrameGeometry {
  int width = 0;
  int height = 0;
  int stride = 0;
  int size = 0;
  bool sizeChanged = false;
};
FrameGeometry GetFrameGeometry(int regionWidth, int regionHeight, int previewWidth, int previewHeight,
                               bool sampleGrabber, bool rgb32);

}  // namespace engine
