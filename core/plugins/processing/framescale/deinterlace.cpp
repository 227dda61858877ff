/*
 * Works out for each destination row which source row it shows, then copies row by row. Rows are
 * read out of order, so the two planes must not overlap.
 */
#include "core/plugins/processing/framescale/deinterlace.h"

#include <cstring>

namespace framescale {

int DeinterlaceSourceRow(int row, int rows, int mode) {
  const int pairs = rows / 2;
  if (row >= 2 * pairs) return row;
  const int field = mode / 2;
  const bool exchanged = mode % 2 != 0;
  // Row 2i of the first field and row 2i + 1 of the second, swapped by p.
  const auto first = [&](int pair) { return 2 * pair + (exchanged ? 1 : 0); };
  const auto second = [&](int pair) { return 2 * pair + (exchanged ? 0 : 1); };
  if (field == 1) return first(row / 2);
  // With 6 rows and mode 8, rows 0 to 5 read source rows 0, 2, 4, 1, 3, 5.
  if (field == 4) return row < pairs ? first(row) : second(row - pairs);
  return row % 2 == 0 ? first(row / 2) : second(row / 2);
}

void DeinterlacePlane(const BYTE* src, int srcStep, BYTE* dst, int dstStep, int rowBytes, int rows, int mode) {
  for (int row = 0; row < rows; ++row) {
    const int from = DeinterlaceSourceRow(row, rows, mode);
    std::memcpy(dst + static_cast<std::ptrdiff_t>(row) * dstStep, src + static_cast<std::ptrdiff_t>(from) * srcStep,
                static_cast<std::size_t>(rowBytes));
  }
}

}  // namespace framescale
