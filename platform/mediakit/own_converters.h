// The processing chain's own colour converters, for the pairs no library
// converts: single passes over whole lines with each plane's pitch. `in`
// and `out` have the same size. Pure code.
#pragma once

#include "mediakit/video_data.h"

namespace mediakit {

// Luma copied; each even chroma line of the source gives one output chroma
// line: sample 2j = source j, 2j + 1 = the mean of source j and j + 1 (the
// last pair repeats the last sample).
void Yuv411ToYuv420(const UMC::VideoData& in, UMC::VideoData& out);
// Per 8 pixels U0 Y0 V0 Y1 U4 Y2 V4 Y3 Y4 Y5 Y6 Y7 from the line's chroma
// line; a last group of fewer than 8 pixels is not written.
void Yuv420ToY41p(const UMC::VideoData& in, UMC::VideoData& out);
// The inverse: chroma from the even lines, each sample twice.
void Y41pToYuv420(const UMC::VideoData& in, UMC::VideoData& out);
// B G R copied, the fourth byte 0.
void Rgb24ToRgb32(const UMC::VideoData& in, UMC::VideoData& out);
// The fourth byte dropped.
void Rgb32ToRgb24(const UMC::VideoData& in, UMC::VideoData& out);
// 5-bit fields shifted left by 3 (bit 15 dropped).
void Rgb555ToRgb24(const UMC::VideoData& in, UMC::VideoData& out);
// Blue and red shifted left by 3, green by 2.
void Rgb565ToRgb24(const UMC::VideoData& in, UMC::VideoData& out);

}  // namespace mediakit
