/*
 * Describes video frames as planes and copies between two such descriptions. PlaneLayoutOf takes
 * the subtype's row from kSubtypes and the sides from the bitmap header; PlaneOf derives row
 * lengths and row counts from that for both FrameBytes and CopyPlanes, so the size check and the
 * copy walk the same bytes. CopyPlanes checks no bounds itself: CopyPayload calls it only once
 * both frames are known to fit.
 */
#include "core/plugins/processing/fanout/plane_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "video/video_format.h"

namespace {

// Larger sides are taken for damaged formats and copied as bytes: the frame
// size of a layout is then far from overflowing.
constexpr int64_t kMaxSide = 1 << 16;

struct SubtypePlanes {
  const GUID* subtype;
  int planes;
  // Averaged over the frame: 12 is 8 bits of luma and 4 of chroma per pixel. Read for the
  // one-plane subtypes only.
  int bitsPerPixel;
};

constexpr SubtypePlanes kSubtypes[] = {
    {&MEDIASUBTYPE_YV12, 3, 12},   {&MEDIASUBTYPE_I420, 3, 12},   {&MEDIASUBTYPE_IYUV, 3, 12},
    {&MEDIASUBTYPE_YUY2, 1, 16},   {&MEDIASUBTYPE_UYVY, 1, 16},   {&MEDIASUBTYPE_HDYC, 1, 16},
    {&MEDIASUBTYPE_ARGB32, 1, 32}, {&MEDIASUBTYPE_RGB32, 1, 32},  {&MEDIASUBTYPE_RGB24, 1, 24},
    {&MEDIASUBTYPE_RGB565, 1, 16}, {&MEDIASUBTYPE_RGB555, 1, 16},
};

bool IsRgbSubtype(const GUID& subtype) {
  return subtype == MEDIASUBTYPE_ARGB32 || subtype == MEDIASUBTYPE_RGB32 || subtype == MEDIASUBTYPE_RGB24 ||
         subtype == MEDIASUBTYPE_RGB565 || subtype == MEDIASUBTYPE_RGB555;
}

// One plane: its row length in bytes and its rows.
struct Plane {
  std::size_t rowBytes;
  std::size_t rows;
};

// Plane 0 at full size, the chroma planes at half width and half height.
Plane PlaneOf(const PlaneLayout& layout, int index) {
  // A 640x480 YV12 frame has planes of 640x480, 320x240 and 320x240 bytes, 460800 in all. Odd
  // sides round down: 5 becomes 2.
  const std::size_t divisor = index == 0 ? 1 : 2;
  return {static_cast<std::size_t>(layout.bytesPerPixel) * static_cast<std::size_t>(layout.width) / divisor,
          static_cast<std::size_t>(std::abs(layout.height)) / divisor};
}

bool Alike(const PlaneLayout& a, const PlaneLayout& b) {
  return a.planes == b.planes && a.bytesPerPixel == b.bytesPerPixel && a.rgb == b.rgb;
}

// Row by row into the output's stride; rows upside down when the orientations differ.
std::size_t CopyPlanes(const PlaneLayout& in, const BYTE* input, const PlaneLayout& out, BYTE* output) {
  const bool flip = in.rgb && ((in.height < 0) != (out.height < 0));
  for (int index = 0; index < in.planes; ++index) {
    const Plane from = PlaneOf(in, index);
    const Plane to = PlaneOf(out, index);
    // A 640-pixel YUY2 row going into a 704-pixel stride copies 1280 of 1408 bytes and leaves the
    // last 128 as they were.
    const std::size_t rowBytes = std::min(from.rowBytes, to.rowBytes);
    const std::size_t rows = std::min(from.rows, to.rows);
    for (std::size_t row = 0; row < rows; ++row) {
      // With 480 output rows, a flipped row 0 lands in row 479.
      const std::size_t target = flip ? to.rows - 1 - row : row;
      std::memcpy(output + target * to.rowBytes, input + row * from.rowBytes, rowBytes);
    }
    // Steps over whole planes, not the copied part, so the next plane starts right when rows were
    // cut.
    input += from.rowBytes * from.rows;
    output += to.rowBytes * to.rows;
  }
  return FrameBytes(out);
}

}  // namespace

std::optional<PlaneLayout> PlaneLayoutOf(const AM_MEDIA_TYPE& type) {
  const auto row = std::find_if(std::begin(kSubtypes), std::end(kSubtypes),
                                [&](const SubtypePlanes& entry) { return *entry.subtype == type.subtype; });
  if (row == std::end(kSubtypes)) return std::nullopt;
  const BITMAPINFOHEADER* header = video::BitmapHeaderOf(type);
  // Widened before abs, because the magnitude of the smallest 32-bit value doesn't fit in 32 bits.
  if (!header || std::abs(int64_t{header->biWidth}) > kMaxSide || std::abs(int64_t{header->biHeight}) > kMaxSide) {
    return std::nullopt;
  }
  PlaneLayout layout;
  layout.width = std::abs(header->biWidth);
  layout.height = header->biHeight;
  layout.planes = row->planes;
  layout.bytesPerPixel = row->planes == 3 ? 1 : row->bitsPerPixel / 8;
  layout.rgb = IsRgbSubtype(type.subtype);
  return layout;
}

std::size_t FrameBytes(const PlaneLayout& layout) {
  std::size_t bytes = 0;
  for (int index = 0; index < layout.planes; ++index) {
    const Plane plane = PlaneOf(layout, index);
    bytes += plane.rowBytes * plane.rows;
  }
  return bytes;
}

std::size_t CopyPayload(const std::optional<PlaneLayout>& inputLayout, const BYTE* input, std::size_t inputLength,
                        const std::optional<PlaneLayout>& outputLayout, BYTE* output, std::size_t outputSize) {
  // A payload shorter than its frame fails this test, since the row copy would read past its end.
  if (inputLayout && outputLayout && Alike(*inputLayout, *outputLayout) && FrameBytes(*inputLayout) <= inputLength &&
      FrameBytes(*outputLayout) <= outputSize) {
    return CopyPlanes(*inputLayout, input, *outputLayout, output);
  }
  const std::size_t length = std::min(inputLength, outputSize);
  std::memcpy(output, input, length);
  return length;
}
