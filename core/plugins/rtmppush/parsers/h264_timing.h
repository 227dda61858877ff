// Frame timing of an H.264 stream from its sequence parameter set.
#pragma once

#include "core/plugins/rtmppush/parsers/h264_syntax.h"

inline constexpr double kH264DefaultFrameRate = 25.0;

// Frames per second from the VUI timing (two ticks per frame); 25 without
// timing information or when the values give less than one frame per second.
double H264FrameRate(const H264SPS& sps);

// How many pictures may precede a picture in decoding order and follow it in
// display order: the VUI's max_num_reorder_frames when it is sent, 0 when the
// picture order follows the frame numbers, else the reference frame count.
int H264ReorderDepth(const H264SPS& sps);
