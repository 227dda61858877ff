// Whole-plane operations of the processing chain: copy, the VC-1 range map,
// narrowing of deep samples to 8 bits, and mirroring of RGB32 pictures.
// `in` and `out` never overlap. Pure code.
#pragma once

#include "mediakit/video_data.h"

namespace mediakit {

// Row bytes of `out` times its height, line by line.
void CopyPlane(const UMC::VideoPlane& in, UMC::VideoPlane& out);
// SMPTE 421M range mapping: ((in - 128) x (m + 9) + 4) >> 3, plus 128, limited to 0..255.
void RangeMapPlane(const UMC::VideoPlane& in, UMC::VideoPlane& out, int m);
// 16-bit samples of `bitDepth` bits to 8: at 10 bits (min(in + 2, 1023)) >> 2,
// at other depths above 8 (in + 2^(d-9)) >> (d - 8) limited to 255, at 8 the
// value itself (limited to 255).
void NarrowPlane(const UMC::VideoPlane& in, UMC::VideoPlane& out, int bitDepth);
BYTE NarrowSample(int value, int bitDepth);

enum Mirror : int {
  kMirrorNone = 0,
  kMirrorLeftRight = 1,
  kMirrorUpsideDown = 2,
  kMirrorBoth = 3,
};
// `in` (RGB32) into `out` of the same size, mirrored as asked; other values copy.
void MirrorRgb32(const UMC::VideoData& in, UMC::VideoData& out, int mirror);

}  // namespace mediakit
