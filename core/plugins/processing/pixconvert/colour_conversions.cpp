/*
 * Converts one video frame between YUV and RGB layouts by calling IPP primitives. ConvertFrame
 * bundles both sides into a Frames and chooses FromPacked, FromRgb32 or FromPlanar by the input's
 * kind; each of them chooses the primitive by the output's kind. The planes come from TopOf and
 * YvuOf, which settle row order and chroma order before a primitive runs, so no conversion has to
 * handle flipping or swapped chroma itself.
 */
#include "core/plugins/processing/pixconvert/colour_conversions.h"

#include "common/debuglog.h"
#include "mediakit/ipp_image.h"

namespace pixconvert {
namespace {

using mediakit::ImageContext;

// The fourth byte of 32-bit pixels converted from YUV.
constexpr Ipp8u kFourthByte = 0;

// A plane as the primitives take it: its top row and the step to the next.
struct PlaneRef {
  BYTE* row;
  int step;
};

// For a bottom-up frame the top row is the last one stored. With a height of 4 and a stride of 12
// it starts 36 bytes in with a step of -12, so the rows are visited at 36, 24, 12 and 0. The const
// is cast away because one helper serves both sides; input planes are passed to the primitives
// only as sources.
PlaneRef TopOf(const FrameLayout& layout, const BYTE* data, int plane) {
  BYTE* first = const_cast<BYTE*>(data) + layout.offset[plane];
  const int stride = layout.stride[plane];
  if (!layout.bottomUp) return {first, stride};
  return {first + static_cast<ptrdiff_t>(layout.height - 1) * stride, -stride};
}

// A planar frame's planes in the order Y, V, U.
struct YvuPlanes {
  Ipp8u* data[3];
  int step[3];
};

YvuPlanes YvuOf(const FrameLayout& layout, const BYTE* data) {
  // Every subtype but YV12 counts as storing U before V, so another subtype with V first would
  // have to be named here.
  const bool uFirst = layout.subtype != MEDIASUBTYPE_YV12;
  // Maps Y, V, U to the layout's plane numbers: 0, 1, 2 for YV12 and 0, 2, 1 for the others. One
  // YCrCb primitive thus serves both storage orders.
  const int order[3] = {0, uFirst ? 2 : 1, uFirst ? 1 : 2};
  YvuPlanes planes;
  for (int i = 0; i < 3; ++i) {
    const PlaneRef plane = TopOf(layout, data, order[i]);
    planes.data[i] = plane.row;
    planes.step[i] = plane.step;
  }
  return planes;
}

// Holds references to the layouts and the context, so it must not outlive the ConvertFrame call
// that builds it.
struct Frames {
  const FrameLayout& in;
  const BYTE* inData;
  const FrameLayout& out;
  BYTE* outData;
  ImageContext& context;

  PlaneRef In(int plane = 0) const { return TopOf(in, inData, plane); }
  PlaneRef Out(int plane = 0) const { return TopOf(out, outData, plane); }
  // The input's size, since the output may be wider; the output's extra columns are left
  // unwritten.
  IppiSize Roi() const { return {in.width, in.height}; }
  // Used for log lines only. The turning itself comes from the steps of opposite sign that TopOf
  // returns.
  bool Flipped() const { return in.bottomUp != out.bottomUp; }
};

bool IsRgb32(const FrameLayout& layout) { return layout.kind == FrameKind::kRgb32; }

HRESULT Failed(IppStatus status) {
  orvaDbgLog(ERROR, 0, L"CColourConverter::Transform: conversion failed %d", status);
  return E_FAIL;
}

// S_FALSE passes a SUCCEEDED test, so callers have to compare with S_OK to learn whether the
// output was written.
HRESULT Unknown() {
  orvaDbgLog(ERROR, 0, L"CColourConverter::Transform: unknown color format");
  return S_FALSE;
}

// ConvertFrame sends only YUY2 and UYVY here, so "not YUY2" means UYVY throughout. A frame going
// to its own kind matches no branch and ends in Unknown.
HRESULT FromPacked(const Frames& f) {
  const bool yuy2 = f.in.kind == FrameKind::kYuy2;
  const PlaneRef in = f.In();
  // Between the two packed formats only the byte order changes, Y0 U Y1 V against U Y0 V Y1, so
  // neither direction needs the colour context.
  if (f.out.kind == FrameKind::kUyvy && yuy2) {
    const IppStatus status = ippiYCbCr422ToCbYCr422_8u_C2R(in.row, in.step, f.Out().row, f.Out().step, f.Roi());
    orvaDbgLog(TRACE, 9, L"CColourConverter::Transform: MEDIASUBTYPE_UYVY convert %d", status);
    return status == ippStsNoErr ? S_OK : Failed(status);
  }
  if (f.out.kind == FrameKind::kYuy2 && !yuy2) {
    const IppStatus status = ippiCbYCr422ToYCbCr422_8u_C2R(in.row, in.step, f.Out().row, f.Out().step, f.Roi());
    orvaDbgLog(TRACE, 9, L"CColourConverter::Transform: MEDIASUBTYPE_YUY2 convert %d", status);
    return status == ippStsNoErr ? S_OK : Failed(status);
  }
  if (IsRgb32(f.out)) {
    const PlaneRef out = f.Out();
    const IppStatus status =
        yuy2 ? ippiYCbCr422ToBGR_8u_C2C4R(in.row, in.step, out.row, out.step, f.Roi(), kFourthByte, f.context)
             : ippiCbYCr422ToBGR_8u_C2C4R(in.row, in.step, out.row, out.step, f.Roi(), kFourthByte, f.context);
    orvaDbgLog(TRACE, 9, L"CColourConverter::Transform: MEDIASUBTYPE_YUY2 convert to RGB %d", status);
    if (status == ippStsNoErr) return S_OK;
    orvaDbgLog(ERROR, 0, L"CColourConverter::Transform: convert ERROR %d", status);
    return E_FAIL;
  }
  if (f.out.kind == FrameKind::kRgb24) {
    // No primitive is called for UYVY to RGB24. This reports E_FAIL rather than S_FALSE, and
    // CColourConverter::CheckTransform refuses the pair when types are negotiated.
    if (!yuy2) {
      orvaDbgLog(ERROR, 0, L"CColourConverter::Transform: ERROR convert BGR %d", 1);
      return E_FAIL;
    }
    const PlaneRef out = f.Out();
    const IppStatus status = ippiYCbCr422ToBGR_8u_C2C3R(in.row, in.step, out.row, out.step, f.Roi(), f.context);
    orvaDbgLog(TRACE, 9, L"CColourConverter::Transform: MEDIASUBTYPE_YUY2 convert (3) %d", status);
    if (status == ippStsNoErr) return S_OK;
    orvaDbgLog(ERROR, 0, L"CColourConverter::Transform: convert ERROR 2 %d", status);
    return E_FAIL;
  }
  if (f.out.kind == FrameKind::kNv12) {
    // NV12 has two planes: full-size luma, then U and V interleaved at half the height.
    const PlaneRef y = f.Out(0);
    const PlaneRef uv = f.Out(1);
    const IppStatus status =
        yuy2 ? ippiYCbCr422ToYCbCr420_8u_C2P2R(in.row, in.step, y.row, y.step, uv.row, uv.step, f.Roi(), f.context)
             : ippiCbYCr422ToYCbCr420_8u_C2P2R(in.row, in.step, y.row, y.step, uv.row, uv.step, f.Roi(), f.context);
    orvaDbgLog(TRACE, 9, L"CColourConverter::Transform: MEDIASUBTYPE_NV12 / MEDIASUBTYPE_YUY2 convert 1 %d", status);
    return status == ippStsNoErr ? S_OK : Failed(status);
  }
  if (f.out.kind == FrameKind::kPlanar420) {
    YvuPlanes out = YvuOf(f.out, f.outData);
    const IppStatus status =
        yuy2 ? ippiYCbCr422ToYCrCb420_8u_C2P3R(in.row, in.step, out.data, out.step, f.Roi(), f.context)
             : ippiCbYCr422ToYCrCb420_8u_C2P3R(in.row, in.step, out.data, out.step, f.Roi(), f.context);
    orvaDbgLog(TRACE, 9, L"CColourConverter::Transform: MEDIASUBTYPE_NV12 / MEDIASUBTYPE_YUY2 convert 2 %d", status);
    return status == ippStsNoErr ? S_OK : Failed(status);
  }
  return Unknown();
}

// The fourth byte of every pixel set to 0xFF, row by row while the row is in the cache.
IppStatus CopyOpaque(const PlaneRef& in, const PlaneRef& out, IppiSize roi) {
  for (int y = 0; y < roi.height; ++y) {
    const Ipp8u* from = in.row + static_cast<ptrdiff_t>(y) * in.step;
    Ipp8u* to = out.row + static_cast<ptrdiff_t>(y) * out.step;
    // Copies the row as 4 x width single bytes, its old fourth bytes included. The height of 1
    // leaves the row stepping to the loop, which also works with negative steps.
    const IppStatus copied = ippiCopy_8u_C1R(from, in.step, to, out.step, {4 * roi.width, 1});
    if (copied != ippStsNoErr) return copied;
    // Writes one channel of four, starting at the fourth byte: for a row two pixels wide these are
    // bytes 3 and 7.
    const IppStatus set = ippiSet_8u_C4CR(0xFF, to + 3, out.step, {roi.width, 1});
    if (set != ippStsNoErr) return set;
  }
  return ippStsNoErr;
}

// Expects 32-bit BGR pixels; the AC4 primitives skip their fourth byte, so it has no influence on
// the converted colours.
HRESULT FromRgb32(const Frames& f) {
  const PlaneRef in = f.In();
  switch (f.out.kind) {
    case FrameKind::kRgb24: {
      const IppStatus status = ippiCopy_8u_AC4C3R(in.row, in.step, f.Out().row, f.Out().step, f.Roi());
      // The two branches differ only in their log line; the copy above has already turned the
      // frame if needed.
      if (f.Flipped()) {
        orvaDbgLog(TRACE, 9, L"CColourConverter::Transform: ncc_BGRAToBGR convert 1 %d", status);
      } else {
        orvaDbgLog(TRACE, 9, L"CColourConverter::Transform: ncc_BGRAToBGR convert 2 %d", status);
      }
      if (status == ippStsNoErr) return S_OK;
      orvaDbgLog(ERROR, 0, L"CColourConverter::Transform: ERROR BGRAtoBGR %d", status);
      return E_FAIL;
    }
    case FrameKind::kNv12: {
      orvaDbgLog(TRACE, 9, L"CColourConverter::Transform: MEDIASUBTYPE_NV12 convert 5 %d - flip = %d", 0,
                 f.Flipped() ? 1 : 0);
      const PlaneRef y = f.Out(0);
      const PlaneRef uv = f.Out(1);
      const IppStatus status =
          ippiBGRToYCbCr420_8u_AC4P2R(in.row, in.step, y.row, y.step, uv.row, uv.step, f.Roi(), f.context);
      if (status != ippStsNoErr) {
        orvaDbgLog(TRACE, 9, L"CColourConverter::Transform: ERROR ncc_BGRAToBGR convert 2 %d", status);
        return E_FAIL;
      }
      orvaDbgLog(TRACE, 9, L"CColourConverter::Transform: MEDIASUBTYPE_NV12 convert 6 %d", status);
      return S_OK;
    }
    case FrameKind::kPlanar420: {
      YvuPlanes out = YvuOf(f.out, f.outData);
      const IppStatus status = ippiBGRToYCrCb420_8u_AC4P3R(in.row, in.step, out.data, out.step, f.Roi(), f.context);
      return status == ippStsNoErr ? S_OK : Failed(status);
    }
    case FrameKind::kYuy2:
    case FrameKind::kUyvy: {
      const PlaneRef out = f.Out();
      const IppStatus status =
          f.out.kind == FrameKind::kYuy2
              ? ippiBGRToYCbCr422_8u_AC4C2R(in.row, in.step, out.row, out.step, f.Roi(), f.context)
              : ippiBGRToCbYCr422_8u_AC4C2R(in.row, in.step, out.row, out.step, f.Roi(), f.context);
      return status == ippStsNoErr ? S_OK : Failed(status);
    }
    case FrameKind::kRgb32: {
      // Among 32-bit outputs only ARGB32 has a conversion. RGB32 gives its fourth byte no meaning,
      // so it is replaced by full opacity instead of being copied as alpha.
      if (f.out.subtype != MEDIASUBTYPE_ARGB32) return Unknown();
      const IppStatus status = CopyOpaque(in, f.Out(), f.Roi());
      return status == ippStsNoErr ? S_OK : Failed(status);
    }
    default: return Unknown();
  }
}

// The three chroma planes of I420 or IYUV copied into YV12's order.
IppStatus CopyPlanes(const Frames& f) {
  // Both sides are in Y, V, U order here, so equal indexes name the same component even when the
  // frames store U and V the other way round.
  const YvuPlanes in = YvuOf(f.in, f.inData);
  YvuPlanes out = YvuOf(f.out, f.outData);
  IppStatus status = ippiCopy_8u_C1R(in.data[0], in.step[0], out.data[0], out.step[0], f.Roi());
  // Chroma has half the size in each direction: a 720 x 480 frame has 360 x 240 chroma planes.
  const IppiSize chroma{f.in.width / 2, f.in.height / 2};
  // Stops at the first failing plane, so the status returned is that of the failure.
  for (int p = 1; p < 3 && status == ippStsNoErr; ++p) {
    status = ippiCopy_8u_C1R(in.data[p], in.step[p], out.data[p], out.step[p], chroma);
  }
  return status;
}

// The input's planes are put in Y, V, U order once, so each primitive below takes I420, IYUV and
// YV12 alike.
HRESULT FromPlanar(const Frames& f) {
  orvaDbgLog(TRACE, 9, L"CColourConverter::Transform: Planar YUV (I420,YUV,YV12) swap = %d",
             f.in.subtype == MEDIASUBTYPE_YV12 ? 0 : 1);
  const YvuPlanes in = YvuOf(f.in, f.inData);
  const PlaneRef out = f.Out();
  // The switch has no default: a kind added to FrameKind without a case here would leave this
  // status untouched and report S_OK with nothing written.
  IppStatus status = ippStsNoErr;
  switch (f.out.kind) {
    case FrameKind::kNv12: {
      const PlaneRef uv = f.Out(1);
      status =
          ippiYCrCb420ToYCbCr420_8u_P3P2R(in.data, in.step, out.row, out.step, uv.row, uv.step, f.Roi(), f.context);
      break;
    }
    case FrameKind::kRgb32:
      status = ippiYCrCb420ToBGR_8u_P3C4R(in.data, in.step, out.row, out.step, f.Roi(), kFourthByte, f.context);
      break;
    case FrameKind::kRgb24:
      status = ippiYCrCb420ToBGR_8u_P3C3R(in.data, in.step, out.row, out.step, f.Roi(), f.context);
      break;
    case FrameKind::kYuy2:
      status = ippiYCrCb420ToYCbCr422_8u_P3C2R(in.data, in.step, out.row, out.step, f.Roi(), f.context);
      break;
    case FrameKind::kUyvy:
      status = ippiYCrCb420ToCbYCr422_8u_P3C2R(in.data, in.step, out.row, out.step, f.Roi(), f.context);
      break;
    case FrameKind::kPlanar420:
      // Planar output is reached only from I420 or IYUV input; YV12 has no planar conversion.
      if (f.in.subtype == MEDIASUBTYPE_YV12) return Unknown();
      status = CopyPlanes(f);
      break;
  }
  return status == ippStsNoErr ? S_OK : Failed(status);
}

}  // namespace

// Checks neither buffer lengths nor matching sizes; CColourConverter::Transform does both before
// it calls. NV12 and RGB24 have conversions as outputs only, so as inputs they end in the default
// case.
HRESULT ConvertFrame(const FrameLayout& in, const BYTE* inData, const FrameLayout& out, BYTE* outData,
                     ImageContext& context) {
  const Frames frames{in, inData, out, outData, context};
  switch (in.kind) {
    case FrameKind::kYuy2:
    case FrameKind::kUyvy: return FromPacked(frames);
    case FrameKind::kRgb32: return FromRgb32(frames);
    case FrameKind::kPlanar420: return FromPlanar(frames);
    default: return Unknown();
  }
}

}  // namespace pixconvert
