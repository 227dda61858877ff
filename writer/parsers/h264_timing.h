// Frame timing of an H.264 stream from its sequence parameter set.
#pragma once

#include "codecs/h264_syntax.h"

inline constexpr double kH264DefaultFrameRate = 25.0;

// Frames per second from the VUI timing (two ticks per frame); 25 without
// timing information or when the values give less than one frame per second.
double H264FrameRate(const H264SPS& sps);
