// The composition of one output frame: the black background and each
// input's converted frame scaled into its placement rectangle. Drawing stays
// inside the composition buffer: the drawable area is the smaller of the
// configured output size and the frame's own size, a rectangle partly
// outside it shows only its visible part (scaled with the whole rectangle's
// factors), and every source region lies inside the converted frame. Pure
// code.
#pragma once

#include "mediakit/image_context.h"
#include "strmbase/mtype.h"
#include "winbase/types.h"

namespace framemix2 {

// A composition buffer: a frame of the output's size in the composition
// layout of its subtype (frame_conversion.h).
struct CompositionFrame {
  BYTE* data = nullptr;
  int width = 0;
  int height = 0;
  GUID subtype = GUID_NULL;
};

// One input to draw: its converted frame and size, its placement and the
// configured output size.
struct DrawSource {
  const BYTE* converted = nullptr;
  int width = 0;
  int height = 0;
  RECT placement{};
  LONG outputWidth = 0;
  LONG outputHeight = 0;
};

void FillBackground(const CompositionFrame& frame);

// Whether the source, drawn at its own size, covers the whole frame (the
// background need not be filled under it).
bool CoversUnscaled(const CompositionFrame& frame, const DrawSource& source);

// The interpolation of a drawing at these factors: cubic when a factor
// exceeds 0.99, supersampling when both are below 0.99, else `previous`
// (cubic when that is neither).
int ChooseInterpolation(int previous, double xFactor, double yFactor);

// Draws the source into the frame; `interpolation` is the pin's last choice
// and receives this one. False when nothing was drawn (the rectangle lies
// outside or is empty) or a primitive failed.
bool DrawInput(const CompositionFrame& frame, const DrawSource& source, int* interpolation,
               mediakit::ImageContext& context);

}  // namespace framemix2
