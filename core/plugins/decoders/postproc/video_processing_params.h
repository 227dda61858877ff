// The chain's parameter record (UMC::VideoProcessingParams on the kit's base
// record): the resize interpolation, the deinterlacing method and the
// source crop.
#pragma once

#include <cstdint>

#include "mediakit/base_codec.h"

namespace UMC {

// The chain's deinterlacing methods.
enum DeinterlacingMethod : int {
  DEINTERLACING_NONE = 0,
  DEINTERLACING_DUPLICATE = 1,    // line doubling
  DEINTERLACING_TRIANGLE = 2,     // vertical triangle filter
  DEINTERLACING_MEDIAN = 3,       // three-line median
  DEINTERLACING_EDGE_DETECT = 4,  // edge-directed interpolation
  DEINTERLACING_MEDIAN_THRESHOLD = 5,
  DEINTERLACING_CAVT = 6,  // content-adaptive vertical-temporal filter
};

struct CropRectangle {
  int16_t left = 0;
  int16_t top = 0;
  int16_t right = 0;   // 0: the picture's width
  int16_t bottom = 0;  // 0: the picture's height
};

struct VideoProcessingParams : BaseCodecParams {
  int m_lInterpolation = 2;  // mediakit::Interpolation
  int m_DeinterlacingMethod = DEINTERLACING_NONE;
  CropRectangle m_SrcCropRect;
};

}  // namespace UMC
