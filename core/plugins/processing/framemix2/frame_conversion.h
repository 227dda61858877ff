// One input frame converted into the composition's layout at the input's
// size: planar 4:2:0 in the output's plane order for YV12, I420 and IYUV
// outputs, packed YUY2 for every packed output. Input frames have tightly
// packed rows; RGB24 frames are stored bottom row first. Pure code.
#pragma once

#include <cstddef>

#include "mediakit/image_context.h"
#include "strmbase/mtype.h"

namespace framemix2 {

// Bytes of the converted frame of a width x height input for that output.
size_t ConvertedFrameBytes(const GUID& outputSubtype, int width, int height);

// Whether input frames of the subtype already are in the composition
// layout of the output subtype (its frames can be drawn as they are).
bool HasCompositionLayout(const GUID& inputSubtype, const GUID& outputSubtype);

// Converts `input` (InputFrameBytes of its subtype and size) into
// `converted` (ConvertedFrameBytes). False when the pair has no conversion
// or a primitive failed; `converted` then keeps what it held.
bool ConvertInputFrame(const GUID& inputSubtype, const BYTE* input, int width, int height, const GUID& outputSubtype,
                       BYTE* converted, mediakit::ImageContext& context);

}  // namespace framemix2
