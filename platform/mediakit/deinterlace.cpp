/*
 * Rebuilds the lines of one field from the lines around them, writing each result to a separate
 * output plane. Four of the filters share ForRebuiltLines, which copies what must stay and calls
 * the filter just for lines that have a neighbour on both sides, so those filters read y - 1 and y
 * + 1 without checks. Line doubling and the triangle filter walk all lines themselves and bound
 * their row numbers.
 */
#include "mediakit/deinterlace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace mediakit {
namespace {

// The length comes from the output plane, so the input row must hold at least that many bytes.
void CopyLine(const PlaneView& in, int from, const PlaneView& out, int to) {
  std::memcpy(out.Row(to), in.Row(from), static_cast<size_t>(out.rowBytes));
}

// With 10, 50 and 30 this takes the larger of 10 and 30, which is 30.
int Median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// Whether line y belongs to the field that is kept.
bool IsKept(int y, bool topField) { return (y % 2 == 0) == topField; }

// Copies the kept lines and every rebuilt line that lacks a kept neighbour
// above or below; calls rebuild(y) for the others.
template <class Rebuild>
void ForRebuiltLines(const PlaneView& in, const PlaneView& out, bool topField, Rebuild rebuild) {
  for (int y = 0; y < in.height; ++y) {
    if (IsKept(y, topField) || y == 0 || y + 1 >= in.height) {
      CopyLine(in, y, out, y);
    } else {
      rebuild(y);
    }
  }
}

}  // namespace

void DeinterlaceLineDoubling(const PlaneView& in, const PlaneView& out, bool topField) {
  const int first = topField ? 0 : 1;
  for (int y = 0; y < in.height; ++y) {
    // The kept line of this line's pair; the last line of an odd height takes the nearest kept one.
    int source = y / 2 * 2 + first;
    if (source >= in.height) source -= 2;
    CopyLine(in, std::clamp(source, 0, in.height - 1), out, y);
  }
}

void DeinterlaceTriangle(const PlaneView& in, const PlaneView& out) {
  for (int y = 0; y < in.height; ++y) {
    const BYTE* above = in.Row(std::max(y - 1, 0));
    const BYTE* centre = in.Row(y);
    const BYTE* below = in.Row(std::min(y + 1, in.height - 1));
    BYTE* target = out.Row(y);
    // The weights add up to 256, so the shift keeps the brightness: 100 above, 200 below and 50 in
    // the centre give (19200 + 6400) >> 8 = 100.
    for (int x = 0; x < in.rowBytes; ++x)
      target[x] = static_cast<BYTE>(((above[x] + below[x]) * 64 + centre[x] * 128) >> 8);
  }
}

void DeinterlaceMedian(const PlaneView& in, const PlaneView& out, bool topField) {
  ForRebuiltLines(in, out, topField, [&](int y) {
    const BYTE* above = in.Row(y - 1);
    const BYTE* centre = in.Row(y);
    const BYTE* below = in.Row(y + 1);
    BYTE* target = out.Row(y);
    for (int x = 0; x < in.rowBytes; ++x) target[x] = static_cast<BYTE>(Median(above[x], centre[x], below[x]));
  });
}

void DeinterlaceEdgeDirected(const PlaneView& in, const PlaneView& out, bool topField) {
  // Moving sideways by a whole pixel compares samples of the same component when several are
  // interleaved.
  const int step = in.pixelBytes;
  ForRebuiltLines(in, out, topField, [&](int y) {
    const BYTE* above = in.Row(y - 1);
    const BYTE* below = in.Row(y + 1);
    BYTE* target = out.Row(y);
    for (int x = 0; x < in.rowBytes; ++x) {
      int a = above[x];
      int b = below[x];
      if (x >= step && x + step < in.rowBytes) {
        const int vertical = std::abs(a - b);
        const int falling = std::abs(above[x - step] - below[x + step]);
        const int rising = std::abs(above[x + step] - below[x - step]);
        // A diagonal must beat the vertical pair strictly; between equal diagonals the falling one
        // wins. With 200 above, 100 below, and 100 and 104 on the falling diagonal, the result is
        // 102 instead of 150, provided the rising pair differs by at least 4.
        if (falling < vertical && falling <= rising) {
          a = above[x - step];
          b = below[x + step];
        } else if (rising < vertical) {
          a = above[x + step];
          b = below[x - step];
        }
      }
      target[x] = static_cast<BYTE>((a + b + 1) >> 1);
    }
  });
}

void DeinterlaceMedianThreshold(const PlaneView& in, const PlaneView& out, bool topField, int threshold) {
  ForRebuiltLines(in, out, topField, [&](int y) {
    const BYTE* above = in.Row(y - 1);
    const BYTE* centre = in.Row(y);
    const BYTE* below = in.Row(y + 1);
    BYTE* target = out.Row(y);
    for (int x = 0; x < in.rowBytes; ++x) {
      const int median = Median(above[x], centre[x], below[x]);
      // With neighbours 100 and 110 and a threshold of 5, a centre of 113 is 3 from the median 110
      // and stays, while 130 becomes 110.
      target[x] = std::abs(centre[x] - median) <= threshold ? centre[x] : static_cast<BYTE>(median);
    }
  });
}

void DeinterlaceContentAdaptive(const PlaneView& in, const PlaneView& out, int threshold) {
  ForRebuiltLines(in, out, true, [&](int y) {
    const BYTE* above = in.Row(y - 1);
    const BYTE* centre = in.Row(y);
    const BYTE* below = in.Row(y + 1);
    BYTE* target = out.Row(y);
    for (int x = 0; x < in.rowBytes; ++x) {
      const int sum = above[x] + below[x];
      // Both sides are doubled so that the mean needs no rounding. With 100 above, 103 below and a
      // threshold of 3, a centre of 104 gives 5 < 6 and is still, and 105 gives 7 and counts as
      // motion. A difference equal to the threshold is motion too.
      const bool still = std::abs(2 * centre[x] - sum) < 2 * threshold;
      target[x] = static_cast<BYTE>(still ? (sum + 2 * centre[x] + 2) >> 2 : (sum + 1) >> 1);
    }
  });
}

}  // namespace mediakit
