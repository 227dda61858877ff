// Where the rows of an uncompressed frame lie in its buffer, and copies of
// whole image rows between frames of one subtype and width. Pure code.
#pragma once

#include <array>

#include "video/video_format.h"

namespace video {

// Row r of plane p starts at data[p] + stride[p] * r (a negative stride for
// bottom-up RGB); a plane row holds the image rows r << rowShift[p] onwards
// (1 for the chroma planes of 4:2:0 subtypes). Unused planes are null.
struct FramePlanes {
  std::array<BYTE*, 4> data{};
  std::array<int, 4> stride{};
  std::array<int, 4> rowShift{};
};

FramePlanes PlanesOf(const FrameFormat& format, BYTE* buffer);

// Copies image rows [fromRow, fromRow + rows) of `from` to the rows from
// `toRow` of `to`. Both frames have the subtype and width of `fromFormat`
// and `toFormat`, which differ at most in height. For 4:2:0 subtypes both
// first rows are even, and an odd count of rows must end at both frames' ends.
void CopyRows(const FrameFormat& fromFormat, const BYTE* from, int fromRow, const FrameFormat& toFormat, BYTE* to,
              int toRow, int rows);

}  // namespace video
