/*
 * Scales a region of a source image into a destination. Resize checks the request, clips it to a
 * window of pixels that can really be read and written, and hands that window to the backend for
 * its layout and interpolation. The library backends scale whole sizes rather than by a factor, so
 * they get a source span computed back from the written size. Packed images are mostly split into
 * planes, scaled and merged again through scratch memory. ResizeYuv420 tries its three planes in a
 * single libswscale pass and otherwise calls Resize for each.
 */
#include "mediakit/image_resize.h"

#include <libyuv/convert.h>
#include <libyuv/convert_from.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>
#include <libyuv/scale_rgb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "mediakit/image_backends.h"
#include "mediakit/ipp_checks.h"
#include "mediakit/sws_runner.h"

namespace mediakit {
namespace {

// The row length at width 1 is the pixel size: 1 for kGray, 2 for kYuy2, 3 for kBgr24 and 4 for
// kBgr32.
int PixelBytes(PixelLayout layout) { return PlaneRowBytes(layout, 0, 1); }

bool KnownInterpolation(int interpolation) {
  return interpolation == kNearestNeighbour || interpolation == kLinear || interpolation == kCubic ||
         interpolation == kSuperSampling || interpolation == kLanczos;
}

// The first failing test decides the status, so the order matters to callers that look at it. The
// source region is not judged here; WindowOf clips it.
IppStatus CheckRequest(const ResizeRequest& r) {
  if (!r.src || !r.dst) return ippStsNullPtrErr;
  if (r.srcSize.width <= 0 || r.srcSize.height <= 0 || r.dstSize.width <= 0 || r.dstSize.height <= 0) {
    return ippStsSizeErr;
  }
  // Written as a negated conjunction so that NaN is rejected too, since every comparison with NaN
  // is false.
  if (!(r.xFactor > 0 && r.yFactor > 0 && std::isfinite(r.xFactor) && std::isfinite(r.yFactor))) {
    return ippStsResizeFactorErr;
  }
  if (!KnownInterpolation(r.interpolation)) return ippStsInterpolationErr;
  const int bytes = PixelBytes(r.layout);
  if (!StepHolds(r.srcStep, r.srcSize.width, bytes) || !StepHolds(r.dstStep, r.dstSize.width, bytes)) {
    return ippStsStepErr;
  }
  return ippStsNoErr;
}

int RoundedProduct(std::int64_t size, double factor) {
  // Rounds halves up: 5 * 0.5 gives 2.5, plus 0.5 is 3. The cap comes before the cast because
  // converting a double beyond the range of int is undefined, which a large factor could otherwise
  // cause.
  return static_cast<int>(std::min<double>(std::floor(static_cast<double>(size) * factor + 0.5), INT32_MAX));
}

// The clipped region and the scaled part of the destination; false when
// nothing is left to write.
bool WindowOf(const ResizeRequest& r, ResizeWindow& window) {
  const bool pairs = r.layout == PixelLayout::kYuy2;
  // The edges are computed in 64 bits so that x + width can't overflow. A region from -10 with a
  // width of 100 becomes columns 0 to 90, and its first visible pixel still lands at the start of
  // the destination.
  std::int64_t x0 = std::max<std::int64_t>(r.srcRoi.x, 0);
  std::int64_t y0 = std::max<std::int64_t>(r.srcRoi.y, 0);
  std::int64_t x1 = std::min<std::int64_t>(static_cast<std::int64_t>(r.srcRoi.x) + r.srcRoi.width, r.srcSize.width);
  const std::int64_t y1 =
      std::min<std::int64_t>(static_cast<std::int64_t>(r.srcRoi.y) + r.srcRoi.height, r.srcSize.height);
  if (pairs) {
    // Two kYuy2 pixels share one U and one V, so the region shrinks inwards to whole pairs:
    // columns 3 to 9 become 4 to 8. A start on an odd column would read U as V.
    x0 += x0 % 2;
    x1 -= x1 % 2;
  }
  if (x1 <= x0 || y1 <= y0) return false;
  // The destination size follows from the clipped region and the factor, and is then cut to the
  // room there is. The factor is kept when the cut applies; SourceSpan makes up for it on the
  // source side.
  int width = std::min(r.dstSize.width, RoundedProduct(x1 - x0, r.xFactor));
  const int height = std::min(r.dstSize.height, RoundedProduct(y1 - y0, r.yFactor));
  if (pairs) width -= width % 2;
  // A small factor can round the size to nothing, as 4 columns at 0.1 do. Past this point both
  // sizes are at least 1, and a kYuy2 width is at least 2 and even.
  if (width <= 0 || height <= 0) return false;
  window = ResizeWindow{r.src + y0 * r.srcStep + x0 * PixelBytes(r.layout),
                        r.srcStep,
                        static_cast<int>(x1 - x0),
                        static_cast<int>(y1 - y0),
                        r.dst,
                        r.dstStep,
                        width,
                        height,
                        r.xFactor,
                        r.yFactor};
  return true;
}

// The source columns and rows the written pixels cover, for the backends
// that scale whole sizes: dstWidth / xFactor, within the region.
int SourceSpan(int written, double factor, int region, bool pairs) {
  // A region of 1000 columns at factor 2 with room for only 500 uses 250 source columns; scaling
  // all 1000 into 500 would shrink the image instead of enlarging it. WindowOf guarantees a region
  // of at least 1, or 2 for pairs, so the clamp's lower bound never exceeds its upper one.
  int span = std::clamp(RoundedProduct(written, 1.0 / factor), pairs ? 2 : 1, region);
  if (pairs) span -= span % 2;
  return span;
}

// One plane from a w x h source to a dw x dh destination.
using PlaneScaler =
    std::function<bool(const BYTE* src, int srcStep, int w, int h, BYTE* dst, int dstStep, int dw, int dh)>;

PlaneScaler LibyuvPlanes(libyuv::FilterMode filter) {
  return [filter](const BYTE* src, int srcStep, int w, int h, BYTE* dst, int dstStep, int dw, int dh) {
    libyuv::ScalePlane(src, srcStep, w, h, dst, dstStep, dw, dh, filter);
    return true;
  };
}

// One image of a single-plane layout, scaled whole by libswscale.
bool SwscaleWhole(PixelLayout layout, const BYTE* src, int srcStep, int w, int h, BYTE* dst, int dstStep, int dw,
                  int dh, int interpolation, ImageContext& context) {
  // Picture has mutable pointers for both sides, hence the cast on the source. The output starts
  // as a copy of the input, so both have the same layout and the run only scales.
  Picture in;
  in.layout = layout;
  in.width = w;
  in.height = h;
  in.data[0] = const_cast<BYTE*>(src);
  in.step[0] = srcStep;
  Picture out = in;
  out.width = dw;
  out.height = dh;
  out.data[0] = dst;
  out.step[0] = dstStep;
  return context.Sws().Run(in, out, SwsInterpolationFlags(interpolation));
}

PlaneScaler SwscalePlanes(ImageContext& context, int interpolation) {
  // The context is captured by reference, so the scaler must not outlive it; here it is used up
  // within one ScaleAsPlanes call.
  return [&context, interpolation](const BYTE* src, int srcStep, int w, int h, BYTE* dst, int dstStep, int dw, int dh) {
    return SwscaleWhole(PixelLayout::kGray, src, srcStep, w, h, dst, dstStep, dw, dh, interpolation, context);
  };
}

// Packed images scaled as planes: split into channel planes (4:2:2 into Y,
// U, V), each scaled, merged into the destination.
bool ScaleAsPlanes(const ResizeWindow& w, int sw, int sh, PixelLayout layout, const PlaneScaler& scale,
                   ImageContext& context) {
  const bool yuv = layout == PixelLayout::kYuy2;
  const int planes = yuv ? 3 : PixelBytes(layout);
  int srcWidth[4];
  int dstWidth[4];
  for (int p = 0; p < planes; ++p) {
    // 4:2:2 chroma is halved in width only, so the heights are the same for all planes. The halves
    // are exact because the widths of pairs were made even beforehand.
    srcWidth[p] = yuv && p > 0 ? sw / 2 : sw;
    dstWidth[p] = yuv && p > 0 ? w.dstWidth / 2 : w.dstWidth;
  }
  const size_t srcPlane = static_cast<size_t>(sw) * sh;
  const size_t dstPlane = static_cast<size_t>(w.dstWidth) * w.dstHeight;
  // Each plane gets the room of a full one, even half-width chroma, which keeps the offsets
  // simple: a 640 x 480 source starts its planes at 0, 307200 and 614400. Source and result use
  // different slots, since a second request on the same slot could free the first block.
  BYTE* source = context.Scratch(ScratchSlot::kResizeSource, srcPlane * planes);
  BYTE* scaled = context.Scratch(ScratchSlot::kResizeScaled, dstPlane * planes);
  if (!source || !scaled) return false;
  BYTE* s[4];
  BYTE* d[4];
  for (int p = 0; p < planes; ++p) {
    s[p] = source + srcPlane * p;
    d[p] = scaled + dstPlane * p;
  }
  const int srcStep = static_cast<int>(w.srcStep);
  const int dstStep = static_cast<int>(w.dstStep);
  if (yuv) {
    libyuv::YUY2ToI422(w.src, srcStep, s[0], sw, s[1], sw / 2, s[2], sw / 2, sw, sh);
  } else if (planes == 3) {
    libyuv::SplitRGBPlane(w.src, srcStep, s[0], sw, s[1], sw, s[2], sw, sw, sh);
  } else {
    // libyuv's channel names don't matter here, because the merge below takes the planes in the
    // same order as the split. The fourth byte is scaled like a colour channel.
    libyuv::SplitARGBPlane(w.src, srcStep, s[0], sw, s[1], sw, s[2], sw, s[3], sw, sw, sh);
  }
  for (int p = 0; p < planes; ++p) {
    // The planes are tightly packed, so each width is also its step. A failure returns before the
    // merge, leaving the destination unwritten.
    if (!scale(s[p], srcWidth[p], srcWidth[p], sh, d[p], dstWidth[p], dstWidth[p], w.dstHeight)) return false;
  }
  const int dw = w.dstWidth;
  if (yuv) {
    libyuv::I422ToYUY2(d[0], dw, d[1], dw / 2, d[2], dw / 2, w.dst, dstStep, dw, w.dstHeight);
  } else if (planes == 3) {
    libyuv::MergeRGBPlane(d[0], dw, d[1], dw, d[2], dw, w.dst, dstStep, dw, w.dstHeight);
  } else {
    libyuv::MergeARGBPlane(d[0], dw, d[1], dw, d[2], dw, d[3], dw, w.dst, dstStep, dw, w.dstHeight);
  }
  return true;
}

// Runs only when libyuv is forced, as kResizes never picks it. Cubic, Lanczos and nearest
// neighbour have no counterpart here and are answered as not supported.
IppStatus LibyuvResize(const ResizeWindow& w, int sw, int sh, const ResizeRequest& r, ImageContext& context) {
  libyuv::FilterMode filter;
  if (r.interpolation == kLinear) {
    filter = libyuv::kFilterBilinear;
  } else if (r.interpolation == kSuperSampling) {
    filter = libyuv::kFilterBox;
  } else {
    return ippStsNotSupportedModeErr;
  }
  const int srcStep = static_cast<int>(w.srcStep);
  const int dstStep = static_cast<int>(w.dstStep);
  switch (r.layout) {
    case PixelLayout::kGray:
      libyuv::ScalePlane(w.src, srcStep, sw, sh, w.dst, dstStep, w.dstWidth, w.dstHeight, filter);
      return ippStsNoErr;
    case PixelLayout::kBgr24:
      return libyuv::RGBScale(w.src, srcStep, sw, sh, w.dst, dstStep, w.dstWidth, w.dstHeight, filter) == 0
                 ? ippStsNoErr
                 : ippStsErr;
    case PixelLayout::kBgr32:
      return libyuv::ARGBScale(w.src, srcStep, sw, sh, w.dst, dstStep, w.dstWidth, w.dstHeight, filter) == 0
                 ? ippStsNoErr
                 : ippStsErr;
    default: return ScaleAsPlanes(w, sw, sh, r.layout, LibyuvPlanes(filter), context) ? ippStsNoErr : ippStsErr;
  }
}

// Packed 4:2:2 scaled whole into 4:2:2 planes, packed by libyuv: libswscale
// writes planes faster than packed rows, by more than the packing costs (its
// packed writer rounds some values by one the other way).
bool SwscaleYuy2(const ResizeWindow& w, int sw, int sh, int interpolation, ImageContext& context) {
  const int dw = w.dstWidth;
  const size_t luma = static_cast<size_t>(dw) * w.dstHeight;
  // One luma plane and two half-width chroma planes add up to twice the luma size. For 640 x 480
  // that is 614400 bytes, with U at 307200 and V at 460800.
  BYTE* planes = context.Scratch(ScratchSlot::kResizeScaled, 2 * luma);
  if (!planes) return false;
  Picture in;
  in.layout = PixelLayout::kYuy2;
  in.width = sw;
  in.height = sh;
  in.data[0] = const_cast<BYTE*>(w.src);
  in.step[0] = w.srcStep;
  Picture out;
  out.layout = PixelLayout::kYuv422Planes;
  out.width = dw;
  out.height = w.dstHeight;
  BYTE* const u = planes + luma;
  BYTE* const v = u + luma / 2;
  // kYuv422Planes is ordered Y, U, V, unlike kYvuPlanes, so U belongs at index 1.
  out.data[0] = planes;
  out.data[1] = u;
  out.data[2] = v;
  out.step[0] = dw;
  out.step[1] = out.step[2] = dw / 2;
  if (!context.Sws().Run(in, out, SwsInterpolationFlags(interpolation))) return false;
  libyuv::I422ToYUY2(planes, dw, u, dw / 2, v, dw / 2, w.dst, static_cast<int>(w.dstStep), dw, w.dstHeight);
  return true;
}

// One plane and packed 4:2:2 are scaled whole; 3- and 4-channel images
// channel by channel (libswscale scales BGR through subsampled chroma).
IppStatus SwscaleResize(const ResizeWindow& w, int sw, int sh, const ResizeRequest& r, ImageContext& context) {
  // Refused even when libswscale is forced, before any layout is looked at.
  if (r.interpolation == kNearestNeighbour) return ippStsNotSupportedModeErr;
  if (r.layout == PixelLayout::kYuy2) return SwscaleYuy2(w, sw, sh, r.interpolation, context) ? ippStsNoErr : ippStsErr;
  if (r.layout == PixelLayout::kGray) {
    return SwscaleWhole(r.layout, w.src, static_cast<int>(w.srcStep), sw, sh, w.dst, static_cast<int>(w.dstStep),
                        w.dstWidth, w.dstHeight, r.interpolation, context)
               ? ippStsNoErr
               : ippStsErr;
  }
  return ScaleAsPlanes(w, sw, sh, r.layout, SwscalePlanes(context, r.interpolation), context) ? ippStsNoErr : ippStsErr;
}

// The spans a backend that scales whole sizes reads and writes.
struct Spans {
  int srcWidth, srcHeight, dstWidth, dstHeight;
};

Spans SpansOf(const ResizeWindow& w, bool pairs) {
  // Pairs matter only across a row; 4:2:2 has chroma on every row, so the vertical span may be
  // odd.
  return {SourceSpan(w.dstWidth, w.xFactor, w.srcWidth, pairs), SourceSpan(w.dstHeight, w.yFactor, w.srcHeight, false),
          w.dstWidth, w.dstHeight};
}

bool IsHalf(const Spans& chroma, const Spans& luma) {
  // Luma of 1920 x 1080 to 1280 x 720 needs chroma of 960 x 540 to 640 x 360. Any odd luma span
  // fails, since a doubled number is even. Clipping and rounding are done per plane, so such
  // mismatches can arise from ordinary requests.
  return 2 * chroma.srcWidth == luma.srcWidth && 2 * chroma.srcHeight == luma.srcHeight &&
         2 * chroma.dstWidth == luma.dstWidth && 2 * chroma.dstHeight == luma.dstHeight;
}

// The three planes in one libswscale pass, when it is the backend and the
// chroma spans are exactly the luma's halves; false when they are not.
bool ScaleYuv420InOnePass(const std::array<ResizeRequest, 3>& planes, ImageContext& context, IppStatus* status) {
  const ResizeRequest& luma = planes[0];
  if (luma.interpolation == kNearestNeighbour ||
      context.Effective(ResizeBackend(PixelLayout::kGray, luma.interpolation)) != ImageBackend::kSwscale) {
    return false;
  }
  ResizeWindow windows[3];
  Spans spans[3];
  for (int p = 0; p < 3; ++p) {
    // The failure is not reported from here: false sends the caller to the plane-by-plane path,
    // where Resize repeats the checks and returns the proper status.
    if (CheckRequest(planes[p]) != ippStsNoErr || !WindowOf(planes[p], windows[p])) return false;
    spans[p] = SpansOf(windows[p], false);
  }
  if (!IsHalf(spans[1], spans[0]) || !IsHalf(spans[2], spans[0])) return false;
  Picture in;
  // Index p of the requests becomes plane p on both sides. The sizes given are the luma's; those
  // of the chroma follow from the layout, which is why IsHalf had to hold.
  in.layout = PixelLayout::kYvuPlanes;
  in.width = spans[0].srcWidth;
  in.height = spans[0].srcHeight;
  Picture out = in;
  out.width = spans[0].dstWidth;
  out.height = spans[0].dstHeight;
  for (int p = 0; p < 3; ++p) {
    in.data[p] = const_cast<BYTE*>(windows[p].src);
    in.step[p] = windows[p].srcStep;
    out.data[p] = windows[p].dst;
    out.step[p] = windows[p].dstStep;
  }
  *status = context.Sws().Run(in, out, SwsInterpolationFlags(luma.interpolation)) ? ippStsNoErr : ippStsErr;
  // True means the pass was attempted, not that it succeeded; *status tells that, and is written
  // only on this path.
  return true;
}

}  // namespace

IppStatus ResizeYuv420(const std::array<ResizeRequest, 3>& planes, ImageContext& context) {
  IppStatus status = ippStsNoErr;
  if (ScaleYuv420InOnePass(planes, context, &status)) return status;
  for (const ResizeRequest& plane : planes) {
    const IppStatus planeStatus = Resize(plane, context);
    // IPP statuses are negative for errors and positive for warnings. An error stops at once, with
    // earlier planes already written; a warning such as ippStsNoOperation is remembered while the
    // remaining planes are still scaled, and the last one is returned.
    if (planeStatus < 0) return planeStatus;
    if (planeStatus > 0) status = planeStatus;
  }
  return status;
}

IppStatus Resize(const ResizeRequest& request, ImageContext& context) {
  if (const IppStatus status = CheckRequest(request); status != ippStsNoErr) return status;
  ResizeWindow window;
  // An empty window is a warning, not an error, and the destination is left as it was.
  if (!WindowOf(request, window)) return ippStsNoOperation;
  const ImageBackend backend = context.Effective(ResizeBackend(request.layout, request.interpolation));
  const Spans spans = SpansOf(window, request.layout == PixelLayout::kYuy2);
  const int sw = spans.srcWidth;
  const int sh = spans.srcHeight;
  switch (backend) {
    case ImageBackend::kOwn:
      if (request.interpolation != kNearestNeighbour) return ippStsNotSupportedModeErr;
      // Nearest neighbour takes the window with its factors instead of the spans, as it picks
      // source columns by factor rather than scaling one whole size to another.
      return NearestResize(window, request.layout, context) ? ippStsNoErr : ippStsErr;
    case ImageBackend::kLibyuv: return LibyuvResize(window, sw, sh, request, context);
    case ImageBackend::kSwscale: return SwscaleResize(window, sw, sh, request, context);
    default: return ippStsNotSupportedModeErr;
  }
}

}  // namespace mediakit
