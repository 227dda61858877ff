/*
 * Turns a media subtype into a table position, a frame kind and, for a given size, a memory
 * layout. InputLayout, OutputLayout and WorkLayout choose the chroma row count and the distance
 * between the chroma planes, and two shared helpers work out the offsets and sizes. Nothing here
 * allocates memory or keeps state between calls.
 */
#include "core/plugins/processing/framescale/resize_formats.h"

namespace framescale {
namespace {

// The row order is the position that FormatAt and PositionOf work with, so moving a row renumbers
// the formats for their callers.
constexpr FormatRow kFormats[kFormatCount] = {
    {&MEDIASUBTYPE_YV12, 12, MAKEFOURCC('Y', 'V', '1', '2')},
    {&MEDIASUBTYPE_I420, 12, MAKEFOURCC('I', '4', '2', '0')},
    {&MEDIASUBTYPE_IYUV, 12, MAKEFOURCC('I', 'Y', 'U', 'V')},
    {&MEDIASUBTYPE_YUY2, 16, MAKEFOURCC('Y', 'U', 'Y', '2')},
    {&MEDIASUBTYPE_UYVY, 16, MAKEFOURCC('U', 'Y', 'V', 'Y')},
    {&MEDIASUBTYPE_HDYC, 16, MAKEFOURCC('H', 'D', 'Y', 'C')},
    {&MEDIASUBTYPE_RGB24, 24, BI_RGB},
};

// Rounds the row up to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16.
int DibRowBytes(int width) { return (3 * width + 3) / 4 * 4; }

// The distance between the chroma planes is passed apart from the row count because the two can
// round differently; bytes is measured to the end of the second plane.
FrameLayout PlanarLayout(int width, int height, int chromaRows, std::size_t chromaPlaneDistance) {
  FrameLayout layout;
  layout.kind = FrameKind::kPlanar;
  layout.width = width;
  layout.height = height;
  layout.rowBytes = width;
  layout.chromaWidth = width / 2;
  layout.chromaRowBytes = width / 2;
  layout.chromaRows = chromaRows;
  layout.chroma[0] = static_cast<std::size_t>(width) * height;
  layout.chroma[1] = layout.chroma[0] + chromaPlaneDistance;
  layout.bytes = layout.chroma[1] + static_cast<std::size_t>(layout.chromaRowBytes) * chromaRows;
  return layout;
}

FrameLayout OnePlane(FrameKind kind, int width, int height) {
  FrameLayout layout;
  layout.kind = kind;
  layout.width = width;
  layout.height = height;
  layout.rowBytes = kind == FrameKind::kPacked ? 2 * width : DibRowBytes(width);
  layout.bytes = static_cast<std::size_t>(layout.rowBytes) * height;
  return layout;
}

// Multiplies by the height before halving, so an odd height rounds once on the whole plane: 6 x 5
// gives 3 * 5 / 2 = 7.
std::size_t HalfPlane(int width, int height) { return static_cast<std::size_t>(width / 2) * height / 2; }

}  // namespace

// The position is not checked, so a -1 from PositionOf must be caught before it gets here.
const FormatRow& FormatAt(int position) { return kFormats[position]; }

int PositionOf(const GUID& subtype) {
  for (int position = 0; position < kFormatCount; ++position) {
    if (*kFormats[position].subtype == subtype) return position;
  }
  return -1;
}

// A subtype outside the table also comes back as planar, so the answer means something only for a
// subtype PositionOf finds.
FrameKind KindOf(const GUID& subtype) {
  if (subtype == MEDIASUBTYPE_RGB24) return FrameKind::kRgb24;
  return IsPacked(subtype) ? FrameKind::kPacked : FrameKind::kPlanar;
}

bool IsPlanar(const GUID& subtype) {
  return subtype == MEDIASUBTYPE_YV12 || subtype == MEDIASUBTYPE_I420 || subtype == MEDIASUBTYPE_IYUV;
}

bool IsPacked(const GUID& subtype) {
  return subtype == MEDIASUBTYPE_YUY2 || subtype == MEDIASUBTYPE_UYVY || subtype == MEDIASUBTYPE_HDYC;
}

FrameLayout InputLayout(FrameKind kind, int width, int height) {
  if (kind != FrameKind::kPlanar) return OnePlane(kind, width, height);
  return PlanarLayout(width, height, height / 2, HalfPlane(width, height));
}

FrameLayout OutputLayout(FrameKind kind, int width, int height) {
  if (kind != FrameKind::kPlanar) return OnePlane(kind, width, height);
  return PlanarLayout(width, height, (height + 1) / 2, HalfPlane(width, height));
}

// With full-height chroma the planes follow each other without overlap: 8 x 4 puts luma at 0,
// chroma at 32 and 48, and ends at 64.
FrameLayout WorkLayout(int width, int height) {
  return PlanarLayout(width, height, height, static_cast<std::size_t>(width / 2) * height);
}

}  // namespace framescale
