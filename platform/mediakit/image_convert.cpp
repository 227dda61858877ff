/*
 * Converts a picture from one pixel layout to another. ConvertPicture settles the backend, then
 * either runs libswscale and patches the fourth bytes, or looks up a function in a table of libyuv
 * routes keyed by the two layouts. Most of those routes are one libyuv call; the others work in
 * bands of rows, through BGR32 or to set the fourth byte. The bands and the fourth-byte row live
 * in the context's scratch slots, so two conversions must not run on one context at the same time.
 */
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
// Rows converted before their fourth bytes are set (even, for 4:2:0).
constexpr int kAlphaBandRows = 32;

// libyuv takes its strides as int, so the step is narrowed here; its sign is kept, and a negative
// step still walks bottom-up.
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
// kYvuPlanes stores V at index 1 and U at index 2, while libyuv's I420 functions take U before V.
// The swap happens only here; passing data[1] and data[2] straight on would exchange the two
// colour channels.
Yuv PlanesOf(const Picture& p) { return {p.data[0], Step(p, 0), p.data[2], Step(p, 2), p.data[1], Step(p, 1)}; }

// Rows [first, first + rows) of a picture (first even for 4:2:0).
Picture BandOf(const Picture& picture, int first, int rows) {
  Picture band = picture;
  band.height = rows;
  for (int p = 0; p < PlaneCount(picture.layout); ++p) {
    // A plane that has one row for two picture rows is vertically halved. For kYvuPlanes and first
    // = 32, plane 0 starts 32 rows down and planes 1 and 2 start 16 rows down. An odd first would
    // be rounded down for the chroma and shift it against the luma.
    const int per = PlaneRows(picture.layout, p, 2) == 1 ? 2 : 1;
    band.data[p] = picture.data[p] + (first / per) * picture.step[p];
  }
  return band;
}

// A conversion by libyuv; `alpha` is the fourth byte of BGR32 results.
using Route = bool (*)(const Picture& in, const Picture& out, BYTE alpha, ImageContext& context);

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
  // The band is packed without padding: a width of 1920 needs 7680 bytes a row and 122880 bytes
  // for 16 rows. It is reused for every band, so its size doesn't depend on the picture's height.
  BYTE* band = context.Scratch(ScratchSlot::kConversionBand, static_cast<size_t>(bandStep) * kBandRows);
  if (!band) return false;
  // The last band takes what is left: 1080 rows make 67 bands of 16 and one of 8. Only plane 0 is
  // walked on both sides, so this suits packed layouts alone.
  for (int y = 0; y < in.height; y += kBandRows) {
    const int rows = std::min(kBandRows, in.height - y);
    first(RowOf(in, y), Step(in, 0), band, bandStep, rows);
    second(band, bandStep, out.data[0] + y * out.step[0], Step(out, 0), rows);
  }
  return true;
}

// A row of `width` bytes of `value`.
const BYTE* AlphaRow(int width, BYTE value, ImageContext& context) {
  // The row is filled again on each call, because the slot may still hold another value or a
  // shorter row. Null means the memory could not be had, and callers must test for it.
  BYTE* row = context.Scratch(ScratchSlot::kAlphaRow, static_cast<size_t>(width));
  if (row) std::memset(row, value, static_cast<size_t>(width));
  return row;
}

// Sets the fourth byte of every pixel of a BGR32 picture.
bool SetFourthBytes(const Picture& bgr32, BYTE value, ImageContext& context) {
  const BYTE* row = AlphaRow(bgr32.width, value, context);
  // A source step of 0 makes libyuv read the same row for every picture row, so one row of values
  // serves any height. The B, G and R bytes stay as they are.
  return row && libyuv::ARGBCopyYToAlpha(row, 0, bgr32.data[0], Step(bgr32, 0), bgr32.width, bgr32.height) == 0;
}

// A conversion into BGR32 that writes 0xFF as the fourth byte, run band by
// band with the other value set while the rows are in the cache.
template <class Convert>
bool WithFourthBytes(const Picture& in, const Picture& out, BYTE alpha, ImageContext& context, Convert convert) {
  // libyuv has already written the wanted value, so the whole picture goes through in one call
  // without bands or scratch memory.
  if (alpha == 0xFF) {
    convert(in, out);
    return true;
  }
  // With 1080 rows this makes 33 bands of 32 and one of 24. Each band is converted first and
  // patched second, since the conversion overwrites the fourth bytes. If the scratch row can't be
  // allocated, the first band is already converted when false is returned.
  for (int y = 0; y < in.height; y += kAlphaBandRows) {
    const int rows = std::min(kAlphaBandRows, in.height - y);
    const Picture band = BandOf(out, y, rows);
    convert(BandOf(in, y, rows), band);
    if (!SetFourthBytes(band, alpha, context)) return false;
  }
  return true;
}

// Each entry has the same signature, so routes that need neither the fourth byte nor the context
// leave those parameters unnamed. Only the routes into kBgr32 use `alpha`. The pairs are the same
// as in kConversions; a pair that is missing here is answered as not supported when libyuv is the
// backend.
constexpr LibyuvRoute kLibyuvRoutes[] = {
    {L::kYuy2, L::kYvuPlanes,
     [](const Picture& in, const Picture& out, BYTE, ImageContext&) {
       const Yuv o = PlanesOf(out);
       return libyuv::YUY2ToI420(in.data[0], Step(in, 0), o.y, o.yStep, o.u, o.uStep, o.v, o.vStep, in.width,
                                 in.height) == 0;
     }},
    {L::kUyvy, L::kYvuPlanes,
     [](const Picture& in, const Picture& out, BYTE, ImageContext&) {
       const Yuv o = PlanesOf(out);
       return libyuv::UYVYToI420(in.data[0], Step(in, 0), o.y, o.yStep, o.u, o.uStep, o.v, o.vStep, in.width,
                                 in.height) == 0;
     }},
    {L::kYuy2, L::kNv12,
     [](const Picture& in, const Picture& out, BYTE, ImageContext&) {
       return libyuv::YUY2ToNV12(in.data[0], Step(in, 0), out.data[0], Step(out, 0), out.data[1], Step(out, 1),
                                 in.width, in.height) == 0;
     }},
    {L::kUyvy, L::kNv12,
     [](const Picture& in, const Picture& out, BYTE, ImageContext&) {
       return libyuv::UYVYToNV12(in.data[0], Step(in, 0), out.data[0], Step(out, 0), out.data[1], Step(out, 1),
                                 in.width, in.height) == 0;
     }},
    {L::kYuy2, L::kBgr32,
     [](const Picture& in, const Picture& out, BYTE alpha, ImageContext& context) {
       return WithFourthBytes(in, out, alpha, context, [](const Picture& i, const Picture& o) {
         // libyuv names ARGB after the 32-bit word, which lies in memory as B, G, R, A on
         // little-endian machines; that is the byte order of kBgr32. Likewise its RGB24 is B, G, R
         // in memory, as kBgr24.
         libyuv::YUY2ToARGB(i.data[0], Step(i, 0), o.data[0], Step(o, 0), i.width, i.height);
       });
     }},
    {L::kUyvy, L::kBgr32,
     [](const Picture& in, const Picture& out, BYTE alpha, ImageContext& context) {
       return WithFourthBytes(in, out, alpha, context, [](const Picture& i, const Picture& o) {
         libyuv::UYVYToARGB(i.data[0], Step(i, 0), o.data[0], Step(o, 0), i.width, i.height);
       });
     }},
    {L::kYuy2, L::kBgr24,
     [](const Picture& in, const Picture& out, BYTE, ImageContext& context) {
       const int width = in.width;
       // The lambdas capture the width because ThroughBgr32 hands them only pointers, steps and a
       // row count. The fourth byte that the first step writes is dropped by the second.
       return ThroughBgr32(
           in, out, context,
           [width](const BYTE* s, int ss, BYTE* d, int ds, int rows) { libyuv::YUY2ToARGB(s, ss, d, ds, width, rows); },
           [width](const BYTE* s, int ss, BYTE* d, int ds, int rows) {
             libyuv::ARGBToRGB24(s, ss, d, ds, width, rows);
           });
     }},
    {L::kYvuPlanes, L::kNv12,
     [](const Picture& in, const Picture& out, BYTE, ImageContext&) {
       const Yuv i = PlanesOf(in);
       return libyuv::I420ToNV12(i.y, i.yStep, i.u, i.uStep, i.v, i.vStep, out.data[0], Step(out, 0), out.data[1],
                                 Step(out, 1), in.width, in.height) == 0;
     }},
    {L::kYvuPlanes, L::kBgr32,
     [](const Picture& in, const Picture& out, BYTE alpha, ImageContext& context) {
       // The fourth bytes come from an alpha plane: one row of them, a step of 0.
       const BYTE* alphaRow = AlphaRow(in.width, alpha, context);
       const Yuv i = PlanesOf(in);
       // A null row ends the expression before libyuv is called. The final 0 turns attenuation
       // off, so B, G and R are not multiplied by the alpha value.
       return alphaRow && libyuv::I420AlphaToARGB(i.y, i.yStep, i.u, i.uStep, i.v, i.vStep, alphaRow, 0, out.data[0],
                                                  Step(out, 0), in.width, in.height, 0) == 0;
     }},
    {L::kYvuPlanes, L::kBgr24,
     [](const Picture& in, const Picture& out, BYTE, ImageContext&) {
       const Yuv i = PlanesOf(in);
       return libyuv::I420ToRGB24(i.y, i.yStep, i.u, i.uStep, i.v, i.vStep, out.data[0], Step(out, 0), in.width,
                                  in.height) == 0;
     }},
    {L::kYvuPlanes, L::kYuy2,
     [](const Picture& in, const Picture& out, BYTE, ImageContext&) {
       const Yuv i = PlanesOf(in);
       return libyuv::I420ToYUY2(i.y, i.yStep, i.u, i.uStep, i.v, i.vStep, out.data[0], Step(out, 0), in.width,
                                 in.height) == 0;
     }},
    {L::kYvuPlanes, L::kUyvy,
     [](const Picture& in, const Picture& out, BYTE, ImageContext&) {
       const Yuv i = PlanesOf(in);
       return libyuv::I420ToUYVY(i.y, i.yStep, i.u, i.uStep, i.v, i.vStep, out.data[0], Step(out, 0), in.width,
                                 in.height) == 0;
     }},
    {L::kBgr32, L::kYvuPlanes,
     [](const Picture& in, const Picture& out, BYTE, ImageContext&) {
       const Yuv o = PlanesOf(out);
       return libyuv::ARGBToI420(in.data[0], Step(in, 0), o.y, o.yStep, o.u, o.uStep, o.v, o.vStep, in.width,
                                 in.height) == 0;
     }},
    {L::kBgr24, L::kYvuPlanes,
     [](const Picture& in, const Picture& out, BYTE, ImageContext&) {
       const Yuv o = PlanesOf(out);
       return libyuv::RGB24ToI420(in.data[0], Step(in, 0), o.y, o.yStep, o.u, o.uStep, o.v, o.vStep, in.width,
                                  in.height) == 0;
     }},
    {L::kBgr32, L::kNv12,
     [](const Picture& in, const Picture& out, BYTE, ImageContext&) {
       return libyuv::ARGBToNV12(in.data[0], Step(in, 0), out.data[0], Step(out, 0), out.data[1], Step(out, 1),
                                 in.width, in.height) == 0;
     }},
    {L::kBgr32, L::kYuy2,
     [](const Picture& in, const Picture& out, BYTE, ImageContext&) {
       return libyuv::ARGBToYUY2(in.data[0], Step(in, 0), out.data[0], Step(out, 0), in.width, in.height) == 0;
     }},
    {L::kBgr32, L::kUyvy,
     [](const Picture& in, const Picture& out, BYTE, ImageContext&) {
       return libyuv::ARGBToUYVY(in.data[0], Step(in, 0), out.data[0], Step(out, 0), in.width, in.height) == 0;
     }},
    {L::kBgr24, L::kYuy2,
     [](const Picture& in, const Picture& out, BYTE, ImageContext& context) {
       const int width = in.width;
       // The first step expands three bytes a pixel to four, the second packs pixel pairs to
       // 4:2:2. Chroma is shared only within a row here, so the band edges don't affect the
       // result.
       return ThroughBgr32(
           in, out, context,
           [width](const BYTE* s, int ss, BYTE* d, int ds, int rows) {
             libyuv::RGB24ToARGB(s, ss, d, ds, width, rows);
           },
           [width](const BYTE* s, int ss, BYTE* d, int ds, int rows) {
             libyuv::ARGBToYUY2(s, ss, d, ds, width, rows);
           });
     }},
};

// Null tells the caller that libyuv has no route for the pair.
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

IppStatus ConvertPicture(const Picture& in, const Picture& out, BYTE alpha, ImageContext& context) {
  // Effective returns the table's choice unless a backend is forced. kChosen itself does not come
  // out of it, because the table never answers that value.
  const ImageBackend backend = context.Effective(ConversionBackend(in.layout, out.layout));
  if (backend == ImageBackend::kSwscale) {
    // libswscale's fourth bytes are set afterwards.
    const bool converted = SwsConvert(in, out, context);
    // The fourth bytes are set only after a successful conversion and only for a kBgr32 result;
    // for other layouts the conversion alone decides the status. A failed scratch allocation
    // counts as ippStsErr.
    return converted && (out.layout != L::kBgr32 || SetFourthBytes(out, alpha, context)) ? ippStsNoErr : ippStsErr;
  }
  // A forced kOwn gets no route, as there are no conversion kernels of that kind here, and so ends
  // in ippStsNotSupportedModeErr like an unknown pair.
  const Route route = backend == ImageBackend::kLibyuv ? LibyuvRouteOf(in.layout, out.layout) : nullptr;
  if (!route) return ippStsNotSupportedModeErr;
  return route(in, out, alpha, context) ? ippStsNoErr : ippStsErr;
}

}  // namespace mediakit
