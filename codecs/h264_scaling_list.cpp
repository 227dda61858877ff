/*
 * Decodes the scaling lists of the sequence and picture parameter sets. Each entry is coded as a
 * difference from the one before in zig-zag order, and the scan tables turn that order into
 * coefficient positions. The default lists are kept in scan order too, so they go through the same
 * mapping when the stream selects them.
 */
#include "codecs/h264_scaling_list.h"

#include "codecs/bit_reader.h"

namespace {

// Zig-zag scan: coefficient position of scan index i.
constexpr int kZigZag4x4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
// Positions are row * 8 + column, so scan index 2, value 8, is the first coefficient of the second
// row.
constexpr int kZigZag8x8[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                                41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                                30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Default lists in scan order (Tables 7-3 and 7-4).
constexpr int kDefault4x4Intra[16] = {6, 13, 13, 20, 20, 20, 28, 28, 28, 28, 32, 32, 32, 37, 37, 42};
constexpr int kDefault4x4Inter[16] = {10, 14, 14, 20, 20, 20, 24, 24, 24, 24, 27, 27, 27, 30, 30, 34};
constexpr int kDefault8x8Intra[64] = {6,  10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23,
                                      23, 23, 23, 23, 23, 25, 25, 25, 25, 25, 25, 25, 27, 27, 27, 27,
                                      27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31, 31, 31, 31, 31,
                                      31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42};
constexpr int kDefault8x8Inter[64] = {9,  13, 13, 15, 13, 15, 17, 17, 17, 17, 19, 19, 19, 19, 19, 21,
                                      21, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 24, 24, 24, 24,
                                      24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27,
                                      27, 28, 28, 28, 28, 28, 30, 30, 30, 30, 32, 32, 32, 33, 33, 35};

// Lists 0-2 and 6, 8, 10 are intra, the others inter.
const int* DefaultList(int index) {
  if (index < 6) return index < 3 ? kDefault4x4Intra : kDefault4x4Inter;
  return (index - 6) % 2 == 0 ? kDefault8x8Intra : kDefault8x8Inter;
}

}  // namespace

bool H264ReadScalingList(RbspReader& bits, int index, int32_t* list) {
  const int size = index < 6 ? 16 : 64;
  const int* scan = index < 6 ? kZigZag4x4 : kZigZag8x8;
  int lastScale = 8;
  int nextScale = 8;
  for (int j = 0; j < size; ++j) {
    // After a 0 no more deltas are in the stream, and the remaining entries repeat lastScale.
    if (nextScale != 0) {
      const int32_t delta = bits.ReadSE();
      if (delta < -128 || delta > 127 || bits.Failed()) return false;
      // Adding 256 keeps the remainder from going negative: 8 with delta -10 gives 254, and 250
      // with delta 10 wraps to 4.
      nextScale = (lastScale + delta + 256) % 256;
      // A 0 means the default list in the first place alone; later on it ends the coded part.
      if (j == 0 && nextScale == 0) {
        const int* defaults = DefaultList(index);
        for (int k = 0; k < size; ++k) list[scan[k]] = defaults[k];
        return true;
      }
    }
    list[scan[j]] = nextScale == 0 ? lastScale : nextScale;
    // Taken from the stored entry and not from nextScale, so it is never 0 and the repeated tail
    // keeps its value.
    lastScale = list[scan[j]];
  }
  return true;
}
