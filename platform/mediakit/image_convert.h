// Conversions between the primitives' pictures (same size, different
// layouts) on the backend the operation runs on: libyuv directly (through a
// band of BGR32 rows where it has no direct path), or libswscale through
// SwsRunner. Not thread-safe per context.
#pragma once

#include "mediakit/image_context.h"
#include "mediakit/image_picture.h"
#include "mediakit/ipp_image.h"

namespace mediakit {

// `in` and `out` are checked already. `alpha` is the fourth byte of a BGR32
// result.
IppStatus ConvertPicture(const Picture& in, const Picture& out, BYTE alpha, ImageContext& context);

}  // namespace mediakit
