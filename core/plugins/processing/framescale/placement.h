// Where the scaled picture goes in the output frame, by the four placement
// modes: 0 stretches the input over the output; 1 crops the capture region
// (scale 1, the picture centred where the output is larger); 2 keeps the
// aspect ratio with black bars; 3 keeps it by cutting the input's edges off.
// Modes 2 and 3 round the scaled side to an even number of pixels. Pure code.
#pragma once

#include "core/plugins/processing/framescale/resize_formats.h"

namespace framescale {

struct Placement {
  double xFactor = 1.0;
  double yFactor = 1.0;
  int srcX = 0;  // the source region's corner, in pixels and picture rows from the top
  int srcY = 0;
  int dstX = 0;  // the picture's corner in the output
  int dstY = 0;
  // The same for the chroma planes of a planar frame.
  int chromaSrcX = 0;
  int chromaSrcY = 0;
  int chromaDstX = 0;
  int chromaDstY = 0;
};

// An input of width x height into an output of outWidth x outHeight, rows
// counted from the picture's top (for every kind: the caller walks a
// bottom-up frame from its last row). Packed 4:2:2 pictures start at an
// even column.
Placement PlacePicture(FrameKind kind, int width, int height, int outWidth, int outHeight, int mode, int regionLeft,
                       int regionTop);

}  // namespace framescale
