/*
 * Paints one output frame in memory. DrawInput derives the scale factors from the whole placement
 * rectangle, picks the interpolation and branches by the frame's layout, planar 4:2:0 or packed
 * 4:2:2. Either branch copies when both factors are exactly 1 and resizes otherwise, using
 * VisiblePart to clip the rectangle. Between calls only the interpolation choice and the context
 * persist, and the caller owns both. FillBackground overwrites the whole frame, so it has to run
 * before the inputs are drawn.
 */
#include "core/plugins/processing/framemix2/composition.h"

#include <algorithm>
#include <cstdlib>

#include "common/debuglog.h"
#include "core/plugins/processing/framemix2/mixer_formats.h"
#include "mediakit/interpolation.h"
#include "mediakit/ipp_image.h"
#include "strmbase/uuids.h"

namespace framemix2 {
namespace {

// One 32-bit word holds two packed pixels, with luma 16 and chroma 128. The byte order relies on
// little-endian memory, where the lowest byte, 0x10, comes first.
constexpr Ipp32s kPackedBlack = 0x80108010;  // bytes 16, 128, 16, 128

// The visible part of a placement in output pixels, and the source region
// of the converted frame it shows.
struct Visible {
  // right and bottom are exclusive, so right - left is the visible width.
  int left, top, right, bottom;
  int x0, y0;
};

// x0 and y0 skip the source columns and rows left of and above the visible
// part, rounded down to the source's chroma grid (`columnAlign`, `rowAlign`).
bool VisiblePart(const DrawSource& source, int frameWidth, int frameHeight, double xf, double yf, int columnAlign,
                 int rowAlign, Visible* visible) {
  const RECT& r = source.placement;
  // The configured height may be negative, hence the absolute value. A rectangle that only touches
  // the area, such as one with right == 0, shows nothing.
  const LONG limitWidth = std::min<LONG>(source.outputWidth, frameWidth);
  const LONG limitHeight = std::min<LONG>(std::labs(source.outputHeight), frameHeight);
  if (r.left >= limitWidth || r.top >= limitHeight || r.right <= 0 || r.bottom <= 0) return false;
  visible->left = static_cast<int>(std::max<LONG>(r.left, 0));
  visible->top = static_cast<int>(std::max<LONG>(r.top, 0));
  visible->right = static_cast<int>(std::min<LONG>(r.right, limitWidth));
  visible->bottom = static_cast<int>(std::min<LONG>(r.bottom, limitHeight));
  // The hidden output pixels are divided by the factor to get source pixels, then half a grid step
  // is added and the result masked. With left -102, factor 2 and columnAlign 2 this gives 51, then
  // (1 + 51) & ~1 = 52; with an alignment of 1 it stays 51. The mask needs a power of two.
  visible->x0 =
      r.left < 0 ? static_cast<int>(columnAlign / 2 + static_cast<LONGLONG>(-r.left / xf)) & ~(columnAlign - 1) : 0;
  visible->y0 = r.top < 0 ? static_cast<int>(rowAlign / 2 + static_cast<LONGLONG>(-r.top / yf)) & ~(rowAlign - 1) : 0;
  // Rounding can push the corner onto the source's edge, for example from 319 to 320 in a picture
  // 320 wide, so an empty source region is refused here.
  return visible->right > visible->left && visible->bottom > visible->top && visible->x0 < source.width &&
         visible->y0 < source.height;
}

// At its own size a picture is copied: any interpolation at factor 1 gives
// the source pixels. `bytesPerPixel` of the first plane; planar frames have
// two chroma planes of half the size after it.
bool CopyUnscaled(const CompositionFrame& frame, const DrawSource& source, int bytesPerPixel) {
  Visible v{};
  if (!VisiblePart(source, frame.width, frame.height, 1.0, 1.0, 1, 1, &v)) return false;
  // The source corner of the visible part; packed frames keep whole pixel
  // pairs on both sides (a placement at an odd edge moves by a pixel).
  int x0 = v.left - static_cast<int>(source.placement.left);
  // With left 5 the copy starts at output column 6 from source column 0. With left -3 it starts at
  // output column 0, and source column 3 becomes 2. An odd start on either side would exchange the
  // two chroma samples.
  if (bytesPerPixel == 2) {
    v.left = (v.left + 1) & ~1;
    x0 &= ~1;
  }
  const int y0 = v.top - static_cast<int>(source.placement.top);
  int w = std::min(v.right - v.left, source.width - x0);
  if (bytesPerPixel == 2) w &= ~1;
  const int h = std::min(v.bottom - v.top, source.height - y0);
  if (w <= 0 || h <= 0) return false;
  const int step = bytesPerPixel * frame.width;
  const int sourceStep = bytesPerPixel * source.width;
  // The one-channel copy counts bytes, so the width passed is bytesPerPixel * w.
  if (ippiCopy_8u_C1R(source.converted + static_cast<size_t>(y0) * sourceStep + bytesPerPixel * x0, sourceStep,
                      frame.data + static_cast<size_t>(v.top) * step + bytesPerPixel * v.left, step,
                      {bytesPerPixel * w, h}) != ippStsNoErr) {
    return false;
  }
  if (bytesPerPixel == 2) return true;
  const int cw = frame.width / 2;
  // Rounds outwards to cover every touched luma column: left 5 and w 10 give (5 + 10 + 1) / 2 - 2
  // = 6 chroma columns, which lie under luma columns 4 to 15. The next step limits this to what
  // the source planes still hold.
  const IppiSize chroma{std::min((v.left + w + 1) / 2, cw) - v.left / 2,
                        std::min((v.top + h + 1) / 2, frame.height / 2) - v.top / 2};
  const IppiSize chromaRoi{std::min(chroma.width, source.width / 2 - x0 / 2),
                           std::min(chroma.height, source.height / 2 - y0 / 2)};
  if (chromaRoi.width <= 0 || chromaRoi.height <= 0) return true;
  // Source and frame store their chroma planes in the same order, so plane p goes to plane p
  // whichever of the two is U.
  for (int p = 0; p < 2; ++p) {
    const BYTE* from = source.converted + static_cast<size_t>(source.width) * source.height +
                       p * static_cast<size_t>(source.width / 2) * (source.height / 2);
    BYTE* to =
        frame.data + static_cast<size_t>(frame.width) * frame.height + p * static_cast<size_t>(cw) * (frame.height / 2);
    if (ippiCopy_8u_C1R(from + static_cast<size_t>(y0 / 2) * (source.width / 2) + x0 / 2, source.width / 2,
                        to + static_cast<size_t>(v.top / 2) * cw + v.left / 2, cw, chromaRoi) != ippStsNoErr) {
      return false;
    }
  }
  return true;
}

bool DrawPlanar(const CompositionFrame& frame, const DrawSource& source, double xf, double yf, int interpolation,
                mediakit::ImageContext& context) {
  if (xf == 1.0 && yf == 1.0) return CopyUnscaled(frame, source, 1);
  Visible v{};
  if (!VisiblePart(source, frame.width, frame.height, xf, yf, 2, 2, &v)) return false;
  const int w = source.width;
  const int h = source.height;
  BYTE* const luma = frame.data + static_cast<size_t>(v.top) * frame.width + v.left;
  const IppiSize lumaRoi{v.right - v.left, v.bottom - v.top};
  // The region runs from the visible corner to the end of the source; the destination size cuts
  // off what extends past the right and bottom.
  const IppiRect lumaRegion{v.x0, v.y0, w - v.x0, h - v.y0};
  // Both chroma planes, at half size in both directions.
  const int cw = frame.width / 2;
  const int ch = frame.height / 2;
  const int cl = v.left / 2;
  const int ct = v.top / 2;
  const IppiSize chromaRoi{std::min((v.right + 1) / 2, cw) - cl, std::min((v.bottom + 1) / 2, ch) - ct};
  // Empty only when the visible part starts in the last column or row of a frame with an odd side,
  // which has no chroma sample there. Luma is then drawn alone.
  if (chromaRoi.width <= 0 || chromaRoi.height <= 0) {
    return ippiResize_8u_C1R(source.converted, {w, h}, w, lumaRegion, luma, frame.width, lumaRoi, xf, yf, interpolation,
                             context) == ippStsNoErr;
  }
  const size_t sourcePlane = static_cast<size_t>(w / 2) * (h / 2);
  const size_t framePlane = static_cast<size_t>(cw) * ch;
  const BYTE* from = source.converted + static_cast<size_t>(w) * h;
  BYTE* to = frame.data + static_cast<size_t>(frame.width) * frame.height + static_cast<size_t>(ct) * cw + cl;
  const IppiRect chromaRegion{v.x0 / 2, v.y0 / 2, (w - v.x0) / 2, (h - v.y0) / 2};
  const Ipp8u* const src[3] = {source.converted, from, from + sourcePlane};
  const IppiSize srcSize[3] = {{w, h}, {w / 2, h / 2}, {w / 2, h / 2}};
  const int srcStep[3] = {w, w / 2, w / 2};
  const IppiRect srcRoi[3] = {lumaRegion, chromaRegion, chromaRegion};
  Ipp8u* const dst[3] = {luma, to, to + framePlane};
  const int dstStep[3] = {frame.width, cw, cw};
  const IppiSize dstRoi[3] = {lumaRoi, chromaRoi, chromaRoi};
  // IPP reports errors as negative values and warnings as positive ones, so a warning still counts
  // as drawn.
  return ippiResizeYUV420_8u_P3R(src, srcSize, srcStep, srcRoi, dst, dstStep, dstRoi, xf, yf, interpolation, context) >=
         0;
}

bool DrawPacked(const CompositionFrame& frame, const DrawSource& source, double xf, double yf, int interpolation,
                mediakit::ImageContext& context) {
  if (xf == 1.0 && yf == 1.0) return CopyUnscaled(frame, source, 2);
  Visible v{};
  if (!VisiblePart(source, frame.width, frame.height, xf, yf, 2, 1, &v)) return false;
  // An odd start moves left and widens the drawing by a pixel: columns 5 to 105 become 4 to 105.
  // Rows need no such step, since 4:2:2 has chroma in every row.
  v.left &= ~1;  // whole pixel pairs
  const int w = source.width;
  const int h = source.height;
  const int step = 2 * frame.width;
  const IppStatus status =
      ippiResizeYUV422_8u_C2R(source.converted, {w, h}, 2 * w, {v.x0, v.y0, w - v.x0, h - v.y0},
                              frame.data + static_cast<size_t>(v.top) * step + 2 * v.left, step,
                              {v.right - v.left, v.bottom - v.top}, xf, yf, interpolation, context);
  return status >= 0;
}

}  // namespace

void FillBackground(const CompositionFrame& frame) {
  const size_t luma = static_cast<size_t>(frame.width) * frame.height;
  if (IsPlanarOutput(frame.subtype)) {
    ippsSet_8u(16, frame.data, static_cast<int>(luma));
    ippsSet_8u(128, frame.data + luma, static_cast<int>(2 * (frame.width / 2) * (frame.height / 2)));
  } else {
    // Each word covers two pixels, so a 640 x 480 frame takes 307200 / 2 = 153600 words.
    ippsSet_32s(kPackedBlack, reinterpret_cast<Ipp32s*>(frame.data), static_cast<int>(luma / 2));
  }
}

// Equal sizes mean both factors are 1, so DrawInput will copy. The remaining tests make sure that
// neither the rectangle nor the configured output size leaves a strip of the frame unpainted.
bool CoversUnscaled(const CompositionFrame& frame, const DrawSource& source) {
  const RECT& r = source.placement;
  return r.right - r.left == source.width && r.bottom - r.top == source.height && r.left <= 0 && r.top <= 0 &&
         r.right >= frame.width && r.bottom >= frame.height && source.outputWidth >= frame.width &&
         std::labs(source.outputHeight) >= frame.height;
}

int ChooseInterpolation(int previous, double xFactor, double yFactor) {
  // One large factor decides for cubic even if the other shrinks: 0.5 and 1.2 give cubic. Only a
  // factor of exactly 0.99, with the other no larger, gets past both tests to the previous choice.
  if (xFactor > 0.99 || yFactor > 0.99) return mediakit::kCubic;
  if (xFactor < 0.99 && yFactor < 0.99) return mediakit::kSuperSampling;
  return previous == mediakit::kSuperSampling ? previous : mediakit::kCubic;
}

bool DrawInput(const CompositionFrame& frame, const DrawSource& source, int* interpolation,
               mediakit::ImageContext& context) {
  const RECT& r = source.placement;
  // Rejects empty sizes before they are used as divisors. The factors come from the unclipped
  // rectangle, so moving a picture partly out of the frame does not change its scale.
  if (source.width <= 0 || source.height <= 0 || r.right <= r.left || r.bottom <= r.top) return false;
  const double xf = static_cast<double>(r.right - r.left) / source.width;
  const double yf = static_cast<double>(r.bottom - r.top) / source.height;
  orvaDbgLog(TRACE, 9, L"InputPin::Draw: Factors  %I64f / %I64f", xf, yf);
  *interpolation = ChooseInterpolation(*interpolation, xf, yf);
  if (IsPlanarOutput(frame.subtype)) return DrawPlanar(frame, source, xf, yf, *interpolation, context);
  return DrawPacked(frame, source, xf, yf, *interpolation, context);
}

}  // namespace framemix2
