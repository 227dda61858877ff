/*
 * Answers whether a pair of colour formats converts directly and, if not, which format to go
 * through. FindConversion searches the own converters first, then the library pairs, and the
 * encoder pairs only on request. IntermediateFormat is a separate lookup that does not check
 * whether both of its steps exist.
 */
#include "core/plugins/decoders/postproc/conversion_table.h"

#include <initializer_list>

#include "mediakit/own_converters.h"

namespace UMC {
namespace {

struct LibraryRow {
  ColorFormat from;
  std::initializer_list<ColorFormat> to;
};

// Pairs are directed: NV12 to YUY2 and YUY2 to NV12 are separate entries.
const LibraryRow kLibraryPairs[] = {
    {NV12, {YUV420, UYVY, YUY2}},
    {YUY2, {NV12, UYVY, YUV420, YUV422, RGB32, RGB24, RGB565, RGB555, RGB444}},
    {UYVY, {NV12, YUY2, YUV420, YUV422, RGB32}},
    {YUV420, {NV12, YUY2, UYVY, YUV411, YUV422, RGB32, RGB24, RGB565, RGB555, RGB444}},
    {YUV422, {YUY2, UYVY, YUV420, RGB32, RGB24}},
    {YUV422A, {YUY2, UYVY, YUV420, RGB32, RGB24}},
    {RGB32, {YUV420, YUY2, UYVY}},
    {RGB24, {YUV420, YUY2}},
    {RGB565, {YUV420, YUY2}},
    {RGB555, {YUV420, YUY2}},
};

const LibraryRow kEncoderPairs[] = {
    {RGB32, {YUV422}},
    {RGB24, {YUV422}},
};

struct OwnPair {
  ColorFormat from;
  ColorFormat to;
  OwnConverter convert;
};

constexpr OwnPair kOwnPairs[] = {
    {YUV411, YUV420, mediakit::Yuv411ToYuv420}, {YUV420, Y41P, mediakit::Yuv420ToY41p},
    {Y41P, YUV420, mediakit::Y41pToYuv420},     {RGB32, RGB24, mediakit::Rgb32ToRgb24},
    {RGB24, RGB32, mediakit::Rgb24ToRgb32},     {RGB565, RGB24, mediakit::Rgb565ToRgb24},
    {RGB555, RGB24, mediakit::Rgb555ToRgb24},
};

template <class Rows>
bool Listed(const Rows& rows, ColorFormat from, ColorFormat to) {
  for (const LibraryRow& row : rows) {
    if (row.from != from) continue;
    for (ColorFormat target : row.to) {
      if (target == to) return true;
    }
  }
  return false;
}

}  // namespace

// A library pair leaves own null, which tells the caller to use the scaler; an unlisted pair
// returns exists as false.
Conversion FindConversion(ColorFormat from, ColorFormat to, bool encoderConversions) {
  for (const OwnPair& pair : kOwnPairs) {
    if (pair.from == from && pair.to == to) return {true, pair.convert};
  }
  if (Listed(kLibraryPairs, from, to) || (encoderConversions && Listed(kEncoderPairs, from, to))) return {true};
  return {};
}

// NV12 to RGB32 is not listed, so it goes through YUV420, and both NV12 to YUV420 and YUV420 to
// RGB32 are. RGB565 to RGB32 goes through RGB24 by two own converters.
ColorFormat IntermediateFormat(ColorFormat from, ColorFormat to) {
  // Tested before the source format: without the encoder pairs, RGB32 reaches YUV422 through
  // YUV420, not through RGB24.
  if (to == YUV422) return YUV420;
  switch (from) {
    case YUV411: return YUV422;
    case YUV420: return YV12;
    case YUV422: return YUY2;
    case YUV444:
    case RGB32:
    case RGB565:
    case RGB555:
    case RGB444: return RGB24;
    case Y411:
    case Y41P: return YUV411;
    case RGB24: return RGB32;
    case YUV422A: return YUV422;
    case YUV444A: return YUV444;
    default: return YUV420;
  }
}

}  // namespace UMC
