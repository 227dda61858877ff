// The backend each conversion and resize of the image primitives runs on,
// chosen by measurement (bench/image_ops) among those whose results meet the
// exactness floors against ffmpeg; DESIGN-NOTES.md holds the table with
// the ratios and PSNRs behind it. Pure data.
#pragma once

#include "mediakit/image_context.h"
#include "mediakit/image_picture.h"

namespace mediakit {

ImageBackend ConversionBackend(PixelLayout from, PixelLayout to);
// `layout` is kGray for one plane, kYuy2, kBgr24 or kBgr32.
ImageBackend ResizeBackend(PixelLayout layout, int interpolation);

}  // namespace mediakit
