// Our nearest-neighbour resize: one table of source columns for the whole
// call, a gather per destination row, and a plain copy of the row before
// where two destination rows show the same source row.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "mediakit/image_resize.h"

namespace mediakit {
namespace {

// The source pixel under `position` of the destination, floor(position /
// factor), kept below `limit`. The small addition keeps exact quotients
// from falling one short in floating point.
int SourceAt(double position, double factor, int limit) {
  const int index = static_cast<int>(std::floor(position / factor + 1e-7));
  return index < limit ? index : limit - 1;
}

// The source pixel under the centre of destination pixel i: a reduction
// keeps the pixels in the middle of each span, as the other interpolations
// centre theirs.
int SourceIndex(int i, double factor, int limit) { return SourceAt(i + 0.5, factor, limit); }

template <int kBytes>
void GatherPixels(const BYTE* source, BYTE* row, const int* columns, int width) {
  for (int x = 0; x < width; ++x) std::memcpy(row + kBytes * x, source + kBytes * columns[x], kBytes);
}

// Single bytes eight at a time, stored as one word: a third faster than byte stores.
template <>
void GatherPixels<1>(const BYTE* source, BYTE* row, const int* columns, int width) {
  static_assert(std::endian::native == std::endian::little);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i) word = word << 8 | source[columns[x + i]];
    std::memcpy(row + x, &word, 8);
  }
  for (; x < width; ++x) row[x] = source[columns[x]];
}

// Luma per pixel; the chroma of each pixel pair from the source pair under
// the pair's centre.
void GatherYuy2(const BYTE* source, BYTE* row, const int* columns, const int* pairs, int width) {
  for (int x = 0; x < width; x += 2) {
    const BYTE* pair = source + 4 * pairs[x / 2];
    row[2 * x] = source[2 * columns[x]];
    row[2 * x + 1] = pair[1];
    row[2 * x + 2] = source[2 * columns[x + 1]];
    row[2 * x + 3] = pair[3];
  }
}

}  // namespace

bool NearestResize(const ResizeWindow& w, PixelLayout layout, ImageContext& context) {
  // The source column of every pixel, then the source pair of every pixel pair.
  const int pairCount = (w.dstWidth + 1) / 2;
  auto* columns = reinterpret_cast<int*>(
      context.Scratch(ScratchSlot::kNearestColumns, sizeof(int) * static_cast<size_t>(w.dstWidth + pairCount)));
  if (!columns) return false;
  int* pairs = columns + w.dstWidth;
  for (int x = 0; x < w.dstWidth; ++x) columns[x] = SourceIndex(x, w.xFactor, w.srcWidth);
  for (int p = 0; p < pairCount; ++p) pairs[p] = SourceAt(2.0 * p + 1.0, w.xFactor, w.srcWidth) / 2;
  const size_t rowBytes = static_cast<size_t>(PlaneRowBytes(layout, 0, w.dstWidth));
  int previous = -1;
  for (int y = 0; y < w.dstHeight; ++y) {
    BYTE* row = w.dst + y * w.dstStep;
    const int sourceRow = SourceIndex(y, w.yFactor, w.srcHeight);
    if (sourceRow == previous) {
      std::memcpy(row, row - w.dstStep, rowBytes);
      continue;
    }
    previous = sourceRow;
    const BYTE* source = w.src + sourceRow * w.srcStep;
    switch (layout) {
      case PixelLayout::kYuy2: GatherYuy2(source, row, columns, pairs, w.dstWidth); break;
      case PixelLayout::kBgr24: GatherPixels<3>(source, row, columns, w.dstWidth); break;
      case PixelLayout::kBgr32: GatherPixels<4>(source, row, columns, w.dstWidth); break;
      default: GatherPixels<1>(source, row, columns, w.dstWidth); break;
    }
  }
  return true;
}

}  // namespace mediakit
