/*
 * Row-by-row loops over single planes, plus mirroring for packed RGB32. The extent comes from the
 * output plane, so the input must hold at least as many rows and samples.
 */
#include "mediakit/plane_ops.h"

#include <algorithm>
#include <cstring>

namespace mediakit {
namespace {

int Sample16(const BYTE* line, int i) { return line[2 * i] | (line[2 * i + 1] << 8); }

}  // namespace

void CopyPlane(const UMC::VideoPlane& in, UMC::VideoPlane& out) {
  for (int y = 0; y < out.height; ++y) std::memcpy(out.Row(y), in.Row(y), out.RowBytes());
}

void RangeMapPlane(const UMC::VideoPlane& in, UMC::VideoPlane& out, int m) {
  const size_t bytes = out.RowBytes();
  for (int y = 0; y < out.height; ++y) {
    const BYTE* source = in.Row(y);
    BYTE* target = out.Row(y);
    for (size_t x = 0; x < bytes; ++x) {
      // With m = 7 the factor is 16 / 8 = 2: 100 gives (-28 * 16 + 4) >> 3 = -56, so 72, while 200
      // gives 272 and is limited to 255.
      target[x] = static_cast<BYTE>(std::clamp((((source[x] - 128) * (m + 9) + 4) >> 3) + 128, 0, 255));
    }
  }
}

BYTE NarrowSample(int value, int bitDepth) {
  // Adding 2 rounds to nearest, 511 giving 128; the limit before the shift keeps 1022 and 1023
  // from reaching 256, which would wrap to 0 in a byte.
  if (bitDepth == 10) return static_cast<BYTE>(std::min(value + 2, 1023) >> 2);
  if (bitDepth > 8) return static_cast<BYTE>(std::min((value + (1 << (bitDepth - 9))) >> (bitDepth - 8), 255));
  return static_cast<BYTE>(std::min(value, 255));
}

void NarrowPlane(const UMC::VideoPlane& in, UMC::VideoPlane& out, int bitDepth) {
  const int samples = out.width * out.samplesPerPixel;
  for (int y = 0; y < out.height; ++y) {
    const BYTE* source = in.Row(y);
    BYTE* target = out.Row(y);
    for (int i = 0; i < samples; ++i) target[i] = NarrowSample(Sample16(source, i), bitDepth);
  }
}

void MirrorRgb32(const UMC::VideoData& in, UMC::VideoData& out, int mirror) {
  const UMC::VideoPlane& source = in.Plane(0);
  UMC::VideoPlane& target = out.Plane(0);
  const bool leftRight = mirror == kMirrorLeftRight || mirror == kMirrorBoth;
  const bool upsideDown = mirror == kMirrorUpsideDown || mirror == kMirrorBoth;
  for (int y = 0; y < target.height; ++y) {
    const BYTE* from = source.Row(upsideDown ? source.height - 1 - y : y);
    BYTE* to = target.Row(y);
    if (!leftRight) {
      std::memcpy(to, from, target.RowBytes());
      continue;
    }
    // Pixels move as 4-byte units, so the order of the bytes inside each one is kept.
    for (int x = 0; x < target.width; ++x) std::memcpy(to + 4 * x, from + 4 * (source.width - 1 - x), 4);
  }
}

}  // namespace mediakit
