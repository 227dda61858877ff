#include "mediakit/image_convert.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>

#include <algorithm>
#include <cstring>

#include "mediakit/image_backends.h"
#include "mediakit/sws_runner.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace mediakit {
namespace {

using L = PixelLayout;

// Rows converted through BGR32 at a time where libyuv has no direct path.
constexpr int kBandRows = 16;

int Step(const Picture& p, int plane) { return static_cast<int>(p.step[plane]); }
const BYTE* RowOf(const Picture& p, int row) { return p.data[0] + row * p.step[0]; }

// Y, V, U planes as libyuv's Y, U, V arguments.
struct Yuv {
  BYTE* y;
  int yStep;
  BYTE* u;
  int uStep;
  BYTE* v;
  int vStep;
};
Yuv PlanesOf(const Picture& p) { return {p.data[0], Step(p, 0), p.data[2], Step(p, 2), p.data[1], Step(p, 1)}; }

using Route = bool (*)(const Picture& in, const Picture& out, ImageContext& context);

struct LibyuvRoute {
  L from;
  L to;
  Route route;
};

// Converts through a band of BGR32 rows: `first` fills it from `in`'s rows,
// `second` converts it into `out`'s.
template <class First, class Second>
bool ThroughBgr32(const Picture& in, const Picture& out, ImageContext& context, First first, Second second) {
  const int bandStep = 4 * in.width;
  BYTE* band = context.Scratch(ScratchSlot::kConversionBand, static_cast<size_t>(bandStep) * kBandRows);
  if (!band) return false;
  for (int y = 0; y < in.height; y += kBandRows) {
    const int rows = std::min(kBandRows, in.height - y);
    first(RowOf(in, y), Step(in, 0), band, bandStep, rows);
    second(band, bandStep, out.data[0] + y * out.step[0], Step(out, 0), rows);
  }
  return true;
}

constexpr LibyuvRoute kLibyuvRoutes[] = {
    {L::kYuy2, L::kYvuPlanes,
     [](const Picture& in, const Picture& out, ImageContext&) {
       const Yuv o = PlanesOf(out);
       return libyuv::YUY2ToI420(in.data[0], Step(in, 0), o.y, o.yStep, o.u, o.uStep, o.v, o.vStep, in.width,
                                 in.height) == 0;
     }},
    {L::kUyvy, L::kYvuPlanes,
     [](const Picture& in, const Picture& out, ImageContext&) {
       const Yuv o = PlanesOf(out);
       return libyuv::UYVYToI420(in.data[0], Step(in, 0), o.y, o.yStep, o.u, o.uStep, o.v, o.vStep, in.width,
                                 in.height) == 0;
     }},
    {L::kYuy2, L::kNv12,
     [](const Picture& in, const Picture& out, ImageContext&) {
       return libyuv::YUY2ToNV12(in.data[0], Step(in, 0), out.data[0], Step(out, 0), out.data[1], Step(out, 1),
                                 in.width, in.height) == 0;
     }},
    {L::kUyvy, L::kNv12,
     [](const Picture& in, const Picture& out, ImageContext&) {
       return libyuv::UYVYToNV12(in.data[0], Step(in, 0), out.data[0], Step(out, 0), out.data[1], Step(out, 1),
                                 in.width, in.height) == 0;
     }},
    {L::kYuy2, L::kBgr32,
     [](const Picture& in, const Picture& out, ImageContext&) {
       return libyuv::YUY2ToARGB(in.data[0], Step(in, 0), out.data[0], Step(out, 0), in.width, in.height) == 0;
     }},
    {L::kUyvy, L::kBgr32,
     [](const Picture& in, const Picture& out, ImageContext&) {
       return libyuv::UYVYToARGB(in.data[0], Step(in, 0), out.data[0], Step(out, 0), in.width, in.height) == 0;
     }},
    {L::kYuy2, L::kBgr24,
     [](const Picture& in, const Picture& out, ImageContext& context) {
       const int width = in.width;
       return ThroughBgr32(
           in, out, context,
           [width](const BYTE* s, int ss, BYTE* d, int ds, int rows) { libyuv::YUY2ToARGB(s, ss, d, ds, width, rows); },
           [width](const BYTE* s, int ss, BYTE* d, int ds, int rows) {
             libyuv::ARGBToRGB24(s, ss, d, ds, width, rows);
           });
     }},
    {L::kYvuPlanes, L::kNv12,
     [](const Picture& in, const Picture& out, ImageContext&) {
       const Yuv i = PlanesOf(in);
       return libyuv::I420ToNV12(i.y, i.yStep, i.u, i.uStep, i.v, i.vStep, out.data[0], Step(out, 0), out.data[1],
                                 Step(out, 1), in.width, in.height) == 0;
     }},
    {L::kYvuPlanes, L::kBgr32,
     [](const Picture& in, const Picture& out, ImageContext&) {
       const Yuv i = PlanesOf(in);
       return libyuv::I420ToARGB(i.y, i.yStep, i.u, i.uStep, i.v, i.vStep, out.data[0], Step(out, 0), in.width,
                                 in.height) == 0;
     }},
    {L::kYvuPlanes, L::kBgr24,
     [](const Picture& in, const Picture& out, ImageContext&) {
       const Yuv i = PlanesOf(in);
       return libyuv::I420ToRGB24(i.y, i.yStep, i.u, i.uStep, i.v, i.vStep, out.data[0], Step(out, 0), in.width,
                                  in.height) == 0;
     }},
    {L::kYvuPlanes, L::kYuy2,
     [](const Picture& in, const Picture& out, ImageContext&) {
       const Yuv i = PlanesOf(in);
       return libyuv::I420ToYUY2(i.y, i.yStep, i.u, i.uStep, i.v, i.vStep, out.data[0], Step(out, 0), in.width,
                                 in.height) == 0;
     }},
    {L::kYvuPlanes, L::kUyvy,
     [](const Picture& in, const Picture& out, ImageContext&) {
       const Yuv i = PlanesOf(in);
       return libyuv::I420ToUYVY(i.y, i.yStep, i.u, i.uStep, i.v, i.vStep, out.data[0], Step(out, 0), in.width,
                                 in.height) == 0;
     }},
    {L::kBgr32, L::kYvuPlanes,
     [](const Picture& in, const Picture& out, ImageContext&) {
       const Yuv o = PlanesOf(out);
       return libyuv::ARGBToI420(in.data[0], Step(in, 0), o.y, o.yStep, o.u, o.uStep, o.v, o.vStep, in.width,
                                 in.height) == 0;
     }},
    {L::kBgr24, L::kYvuPlanes,
     [](const Picture& in, const Picture& out, ImageContext&) {
       const Yuv o = PlanesOf(out);
       return libyuv::RGB24ToI420(in.data[0], Step(in, 0), o.y, o.yStep, o.u, o.uStep, o.v, o.vStep, in.width,
                                  in.height) == 0;
     }},
    {L::kBgr32, L::kNv12,
     [](const Picture& in, const Picture& out, ImageContext&) {
       return libyuv::ARGBToNV12(in.data[0], Step(in, 0), out.data[0], Step(out, 0), out.data[1], Step(out, 1),
                                 in.width, in.height) == 0;
     }},
    {L::kBgr32, L::kYuy2,
     [](const Picture& in, const Picture& out, ImageContext&) {
       return libyuv::ARGBToYUY2(in.data[0], Step(in, 0), out.data[0], Step(out, 0), in.width, in.height) == 0;
     }},
    {L::kBgr32, L::kUyvy,
     [](const Picture& in, const Picture& out, ImageContext&) {
       return libyuv::ARGBToUYVY(in.data[0], Step(in, 0), out.data[0], Step(out, 0), in.width, in.height) == 0;
     }},
    {L::kBgr24, L::kYuy2,
     [](const Picture& in, const Picture& out, ImageContext& context) {
       const int width = in.width;
       return ThroughBgr32(
           in, out, context,
           [width](const BYTE* s, int ss, BYTE* d, int ds, int rows) { libyuv::RGB24ToARGB(s, ss, d, ds, width, rows); },
           [width](const BYTE* s, int ss, BYTE* d, int ds, int rows) { libyuv::ARGBToYUY2(s, ss, d, ds, width, rows); });
     }},
};

Route LibyuvRouteOf(L from, L to) {
  for (const LibyuvRoute& entry : kLibyuvRoutes) {
    if (entry.from == from && entry.to == to) return entry.route;
  }
  return nullptr;
}

// libswscale converts as ffmpeg's format conversions do (bicubic chroma).
bool SwsConvert(const Picture& in, const Picture& out, ImageContext& context) {
  return context.Sws().Run(in, out, SWS_BICUBIC);
}

}  // namespace

bool SetFourthBytes(const Picture& bgr32, BYTE value, ImageContext& context) {
  BYTE* row = context.Scratch(ScratchSlot::kAlphaRow, static_cast<size_t>(bgr32.width));
  if (!row) return false;
  std::memset(row, value, static_cast<size_t>(bgr32.width));
  // A step of 0 reads the one row of values for every row of the picture.
  return libyuv::ARGBCopyYToAlpha(row, 0, bgr32.data[0], Step(bgr32, 0), bgr32.width, bgr32.height) == 0;
}

IppStatus ConvertPicture(const Picture& in, const Picture& out, BYTE alpha, ImageContext& context) {
  const ImageBackend backend = context.Effective(ConversionBackend(in.layout, out.layout));
  bool converted = false;
  bool fourthBytesSet = false;
  if (backend == ImageBackend::kLibyuv) {
    const Route route = LibyuvRouteOf(in.layout, out.layout);
    if (!route) return ippStsNotSupportedModeErr;
    converted = route(in, out, context);
    fourthBytesSet = alpha == 0xFF;  // libyuv writes 0xFF
  } else if (backend == ImageBackend::kSwscale) {
    converted = SwsConvert(in, out, context);
  } else {
    return ippStsNotSupportedModeErr;
  }
  if (!converted) return ippStsErr;
  if (out.layout == L::kBgr32 && !fourthBytesSet && !SetFourthBytes(out, alpha, context)) return ippStsErr;
  return ippStsNoErr;
}

}  // namespace mediakit
