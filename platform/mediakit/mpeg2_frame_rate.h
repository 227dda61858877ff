// MPEG-2 video frame rates (ISO/IEC 13818-2, 6.3.3): a frame_rate_code of
// the standard's table, scaled by (frame_rate_extension_n + 1) /
// (frame_rate_extension_d + 1). Pure code.
#pragma once

namespace mediakit {

struct Rational {
  int num = 0;
  int den = 1;
};

// The representable rate nearest to `framesPerSecond` (exact for the table's
// rates, the NTSC rates given as 23.976, 29.97 and 59.94, and rates such as
// 12.5); {0, 1} for a rate that is not positive.
Rational NearestMpeg2FrameRate(double framesPerSecond);

}  // namespace mediakit
