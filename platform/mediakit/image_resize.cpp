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

int PixelBytes(PixelLayout layout) { return PlaneRowBytes(layout, 0, 1); }

bool KnownInterpolation(int interpolation) {
  return interpolation == kNearestNeighbour || interpolation == kLinear || interpolation == kCubic ||
         interpolation == kSuperSampling || interpolation == kLanczos;
}

IppStatus CheckRequest(const ResizeRequest& r) {
  if (!r.src || !r.dst) return ippStsNullPtrErr;
  if (r.srcSize.width <= 0 || r.srcSize.height <= 0 || r.dstSize.width <= 0 || r.dstSize.height <= 0) {
    return ippStsSizeErr;
  }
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
  return static_cast<int>(std::min<double>(std::floor(static_cast<double>(size) * factor + 0.5), INT32_MAX));
}

// The clipped region and the scaled part of the destination; false when
// nothing is left to write.
bool WindowOf(const ResizeRequest& r, ResizeWindow& window) {
  const bool pairs = r.layout == PixelLayout::kYuy2;
  std::int64_t x0 = std::max<std::int64_t>(r.srcRoi.x, 0);
  std::int64_t y0 = std::max<std::int64_t>(r.srcRoi.y, 0);
  std::int64_t x1 = std::min<std::int64_t>(static_cast<std::int64_t>(r.srcRoi.x) + r.srcRoi.width, r.srcSize.width);
  const std::int64_t y1 =
      std::min<std::int64_t>(static_cast<std::int64_t>(r.srcRoi.y) + r.srcRoi.height, r.srcSize.height);
  if (pairs) {
    x0 += x0 % 2;
    x1 -= x1 % 2;
  }
  if (x1 <= x0 || y1 <= y0) return false;
  int width = std::min(r.dstSize.width, RoundedProduct(x1 - x0, r.xFactor));
  const int height = std::min(r.dstSize.height, RoundedProduct(y1 - y0, r.yFactor));
  if (pairs) width -= width % 2;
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
    srcWidth[p] = yuv && p > 0 ? sw / 2 : sw;
    dstWidth[p] = yuv && p > 0 ? w.dstWidth / 2 : w.dstWidth;
  }
  const size_t srcPlane = static_cast<size_t>(sw) * sh;
  const size_t dstPlane = static_cast<size_t>(w.dstWidth) * w.dstHeight;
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
    libyuv::SplitARGBPlane(w.src, srcStep, s[0], sw, s[1], sw, s[2], sw, s[3], sw, sw, sh);
  }
  for (int p = 0; p < planes; ++p) {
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

// One plane and packed 4:2:2 are scaled whole; 3- and 4-channel images
// channel by channel (libswscale scales BGR through subsampled chroma).
IppStatus SwscaleResize(const ResizeWindow& w, int sw, int sh, const ResizeRequest& r, ImageContext& context) {
  if (r.interpolation == kNearestNeighbour) return ippStsNotSupportedModeErr;
  if (r.layout == PixelLayout::kGray || r.layout == PixelLayout::kYuy2) {
    return SwscaleWhole(r.layout, w.src, static_cast<int>(w.srcStep), sw, sh, w.dst, static_cast<int>(w.dstStep),
                        w.dstWidth, w.dstHeight, r.interpolation, context)
               ? ippStsNoErr
               : ippStsErr;
  }
  return ScaleAsPlanes(w, sw, sh, r.layout, SwscalePlanes(context, r.interpolation), context) ? ippStsNoErr : ippStsErr;
}

}  // namespace

IppStatus Resize(const ResizeRequest& request, ImageContext& context) {
  if (const IppStatus status = CheckRequest(request); status != ippStsNoErr) return status;
  ResizeWindow window;
  if (!WindowOf(request, window)) return ippStsNoOperation;
  const ImageBackend backend = context.Effective(ResizeBackend(request.layout, request.interpolation));
  const bool pairs = request.layout == PixelLayout::kYuy2;
  const int sw = SourceSpan(window.dstWidth, window.xFactor, window.srcWidth, pairs);
  const int sh = SourceSpan(window.dstHeight, window.yFactor, window.srcHeight, false);
  switch (backend) {
    case ImageBackend::kOwn:
      if (request.interpolation != kNearestNeighbour) return ippStsNotSupportedModeErr;
      return NearestResize(window, request.layout, context) ? ippStsNoErr : ippStsErr;
    case ImageBackend::kLibyuv: return LibyuvResize(window, sw, sh, request, context);
    case ImageBackend::kSwscale: return SwscaleResize(window, sw, sh, request, context);
    default: return ippStsNotSupportedModeErr;
  }
}

}  // namespace mediakit
