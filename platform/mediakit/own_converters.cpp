/*
 * Rearranges whole pictures line by line between planar YUV, packed Y41P and packed RGB layouts.
 * Rows are fetched through Row() on both sides, so the two pictures may differ in pitch. The
 * conversions to 24-bit RGB share one loop and supply only the step for a single pixel; the others
 * carry their own loops. No state is kept between calls and no status is returned, so `out` must
 * already have its planes in the matching format and size.
 */
#include "mediakit/own_converters.h"

#include <cstring>

#include "mediakit/plane_ops.h"

namespace mediakit {
namespace {

// One RGB line to B G R bytes, pixel by pixel.
template <class Pixel>
void ToRgb24(const UMC::VideoData& in, UMC::VideoData& out, Pixel pixel) {
  // The step gets the line start and x rather than a pixel pointer, because a source pixel is 2
  // bytes in some callers and 4 in another; the target always advances by 3.
  for (int y = 0; y < in.GetHeight(); ++y) {
    const BYTE* source = in.Plane(0).Row(y);
    BYTE* target = out.Plane(0).Row(y);
    for (int x = 0; x < in.GetWidth(); ++x) pixel(source, x, target + 3 * x);
  }
}

// Built from single bytes, low byte first, so neither the alignment of the line nor the byte order
// of the host matters.
int Word(const BYTE* line, int x) { return line[2 * x] | (line[2 * x + 1] << 8); }

}  // namespace

void Yuv411ToYuv420(const UMC::VideoData& in, UMC::VideoData& out) {
  CopyPlane(in.Plane(0), out.Plane(0));
  for (int c = 1; c <= 2; ++c) {
    const UMC::VideoPlane& source = in.Plane(c);
    UMC::VideoPlane& target = out.Plane(c);
    for (int line = 0; line < target.height && 2 * line < source.height; ++line) {
      const BYTE* s = source.Row(2 * line);
      BYTE* t = target.Row(line);
      for (int j = 0; j < source.width; ++j) {
        const int next = j + 1 < source.width ? s[j + 1] : s[j];
        // Both width checks are needed when the target is narrower than twice the source: with 2
        // source samples and a target width of 3, t[3] is skipped.
        if (2 * j < target.width) t[2 * j] = s[j];
        if (2 * j + 1 < target.width) t[2 * j + 1] = static_cast<BYTE>((s[j] + next) >> 1);
      }
    }
  }
}

void Yuv420ToY41p(const UMC::VideoData& in, UMC::VideoData& out) {
  for (int y = 0; y < in.GetHeight(); ++y) {
    const BYTE* luma = in.Plane(0).Row(y);
    const BYTE* u = in.Plane(1).Row(y / 2);
    const BYTE* v = in.Plane(2).Row(y / 2);
    BYTE* target = out.Plane(0).Row(y);
    for (int g = 0; g < in.GetWidth() / 8; ++g) {
      const BYTE* l = luma + 8 * g;
      BYTE* t = target + 12 * g;
      // Eight pixels have four U and four V samples in 4:2:0 but two of each here, so samples 4g +
      // 1 and 4g + 3 are dropped without averaging.
      const BYTE group[12] = {u[4 * g],     l[0], v[4 * g], l[1], u[4 * g + 2], l[2],
                              v[4 * g + 2], l[3], l[4],     l[5], l[6],         l[7]};
      std::memcpy(t, group, sizeof group);
    }
  }
}

void Y41pToYuv420(const UMC::VideoData& in, UMC::VideoData& out) {
  for (int y = 0; y < in.GetHeight(); ++y) {
    const BYTE* source = in.Plane(0).Row(y);
    BYTE* luma = out.Plane(0).Row(y);
    // On odd lines the null pointer also serves as the flag that skips the chroma below, so each
    // output chroma line is written once, from the even line of its pair.
    BYTE* u = y % 2 == 0 ? out.Plane(1).Row(y / 2) : nullptr;
    BYTE* v = y % 2 == 0 ? out.Plane(2).Row(y / 2) : nullptr;
    for (int g = 0; g < in.GetWidth() / 8; ++g) {
      const BYTE* s = source + 12 * g;
      const BYTE samples[8] = {s[1], s[3], s[5], s[7], s[8], s[9], s[10], s[11]};
      std::memcpy(luma + 8 * g, samples, sizeof samples);
      if (!u) continue;
      // s[0] belongs to pixels 0 to 3 of the group, which span two 4:2:0 chroma columns, hence the
      // doubled store.
      u[4 * g] = u[4 * g + 1] = s[0];
      u[4 * g + 2] = u[4 * g + 3] = s[4];
      v[4 * g] = v[4 * g + 1] = s[2];
      v[4 * g + 2] = v[4 * g + 3] = s[6];
    }
  }
}

void Rgb24ToRgb32(const UMC::VideoData& in, UMC::VideoData& out) {
  for (int y = 0; y < in.GetHeight(); ++y) {
    const BYTE* source = in.Plane(0).Row(y);
    BYTE* target = out.Plane(0).Row(y);
    for (int x = 0; x < in.GetWidth(); ++x) {
      std::memcpy(target + 4 * x, source + 3 * x, 3);
      target[4 * x + 3] = 0;
    }
  }
}

void Rgb32ToRgb24(const UMC::VideoData& in, UMC::VideoData& out) {
  ToRgb24(in, out, [](const BYTE* line, int x, BYTE* bgr) { std::memcpy(bgr, line + 4 * x, 3); });
}

void Rgb555ToRgb24(const UMC::VideoData& in, UMC::VideoData& out) {
  ToRgb24(in, out, [](const BYTE* line, int x, BYTE* bgr) {
    const int w = Word(line, x);
    // The low three bits stay 0, so the largest field value 31 becomes 248.
    bgr[0] = static_cast<BYTE>((w & 0x1F) << 3);
    bgr[1] = static_cast<BYTE>(((w >> 5) & 0x1F) << 3);
    bgr[2] = static_cast<BYTE>(((w >> 10) & 0x1F) << 3);
  });
}

void Rgb565ToRgb24(const UMC::VideoData& in, UMC::VideoData& out) {
  ToRgb24(in, out, [](const BYTE* line, int x, BYTE* bgr) {
    const int w = Word(line, x);
    bgr[0] = static_cast<BYTE>((w & 0x1F) << 3);
    // Green has six bits here, which moves red up to bit 11; the largest green, 63, becomes 252.
    bgr[1] = static_cast<BYTE>(((w >> 5) & 0x3F) << 2);
    bgr[2] = static_cast<BYTE>(((w >> 11) & 0x1F) << 3);
  });
}

}  // namespace mediakit
