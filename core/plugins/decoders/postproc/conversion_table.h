// Which pairs of colour formats the chain converts, and how: a library
// conversion (libswscale, ITU-R BT.601 with video-range luma) or one of the
// chain's own converters. The encoder module's chain adds RGB32 -> YUV422
// and RGB24 -> YUV422. Pure data.
#pragma once

#include "mediakit/video_data.h"

namespace UMC {

using OwnConverter = void (*)(const VideoData& in, VideoData& out);

struct Conversion {
  bool exists = false;
  OwnConverter own = nullptr;  // null: the library converts
};

Conversion FindConversion(ColorFormat from, ColorFormat to, bool encoderConversions);

// The format a pair without a conversion goes through, in two steps.
ColorFormat IntermediateFormat(ColorFormat from, ColorFormat to);

}  // namespace UMC
