// The frame rate an encoder is told for its input's frame duration. Pure code.
#pragma once

#include "winbase/types.h"

inline constexpr REFERENCE_TIME kDefaultFrameDuration = 400000;  // 25 frames/s

// Frames per second for an AvgTimePerFrame (100 ns units): the usual
// durations of 23.976, 24, 25, 29.97, 30, 50, 59.94 and 60 frames/s by
// their exact rates, any other as 10^7 / duration.
double FrameRateOf(REFERENCE_TIME avgTimePerFrame);
