// The colour space converter's conversion of one frame: the primitive each
// pair of input and output formats runs, with the converter's log lines.
// Every conversion covers the input's width x height pixels and writes the
// output's rows (its stride from its own width, which may be wider). Each
// side is handed to the primitives top row first, with a negative step for
// a bottom-up RGB frame, so a frame is turned upside down exactly when the
// two sides are stored in different orders. Pure code but for logging.
#pragma once

#include "core/plugins/processing/pixconvert/colour_formats.h"
#include "mediakit/image_context.h"

namespace pixconvert {

// S_OK when the output holds the converted frame; E_FAIL when a primitive
// failed; S_FALSE for a pair without a conversion. The frames hold their
// layouts' bytes.
HRESULT ConvertFrame(const FrameLayout& in, const BYTE* inData, const FrameLayout& out, BYTE* outData,
                     mediakit::ImageContext& context);

}  // namespace pixconvert
