// The byte moves of the image primitives, byte for byte: copies (also
// walking bottom-up), fills, the mirror about the horizontal axis, 16-bit
// byte swaps and the packed 4:2:2 reorders, on rows long enough for the
// libraries' vector code and a remainder; and their argument errors.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "mediakit/ipp_image.h"

namespace {

// Checks the image primitives on buffers whose bytes are numbered from 1 by position, so a byte
// that lands in the wrong place shows up as a wrong number. The buffers made here stay below 256
// bytes, so no number repeats within one. Short cases compare against bytes written out in full,
// while long rows work out each expected byte from an order table for a pair of pixels. Gaps
// between rows and bytes past the region must keep their old values.
std::vector<Ipp8u> Counting(std::size_t bytes) {
  std::vector<Ipp8u> data(bytes);
  std::iota(data.begin(), data.end(), Ipp8u{1});
  return data;
}

TEST(ImageByteMovesTest, CopiesWalkTheRowsTheirStepsGive) {
  const std::vector<Ipp8u> source = Counting(4 * 3);  // 3 rows of 4 bytes
  std::vector<Ipp8u> target(5 * 3, 0);
  // The source starts at its last row and the step of -4 walks upwards, so the rows arrive as 9,
  // 5, 1. Only 3 of each 4 bytes are copied, and the target step of 5 leaves two zeros after each
  // row.
  ASSERT_EQ(ippiCopy_8u_C1R(source.data() + 8, -4, target.data(), 5, {3, 3}), ippStsNoErr);
  EXPECT_EQ(target, (std::vector<Ipp8u>{9, 10, 11, 0, 0, 5, 6, 7, 0, 0, 1, 2, 3, 0, 0}));

  const std::vector<Ipp8u> bgra = Counting(4 * 37);
  std::vector<Ipp8u> bgr(3 * 37);
  ASSERT_EQ(ippiCopy_8u_AC4C3R(bgra.data(), 4 * 37, bgr.data(), 3 * 37, {37, 1}), ippStsNoErr);
  for (int x = 0; x < 37; ++x) {
    // The fourth byte of each pixel is dropped: pixel 1 takes source bytes 4 to 6 (values 5, 6, 7)
    // and skips the 8.
    for (int c = 0; c < 3; ++c) ASSERT_EQ(bgr[3 * x + c], bgra[4 * x + c]) << x;
  }
}

TEST(ImageByteMovesTest, FillsSetTheirRegionOnly) {
  std::vector<Ipp32s> words(5, 0);
  ASSERT_EQ(ippsSet_32s(static_cast<Ipp32s>(0x80008000), words.data(), 4), ippStsNoErr);
  const auto* bytes = reinterpret_cast<const Ipp8u*>(words.data());
  // Seen as little-endian bytes each word is 0, 0x80, 0, 0x80; the fifth word lies past the length
  // of 4 and stays zero.
  EXPECT_EQ(std::vector<Ipp8u>(bytes, bytes + 20),
            (std::vector<Ipp8u>{0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0, 0, 0}));

  std::vector<Ipp8u> plane(4 * 3, 9);
  // Offset 5 is row 1, column 1 at a step of 4, so the 2 x 2 region covers bytes 5, 6, 9 and 10.
  ASSERT_EQ(ippiSet_8u_C1R(16, plane.data() + 5, 4, {2, 2}), ippStsNoErr);
  EXPECT_EQ(plane, (std::vector<Ipp8u>{9, 9, 9, 9, 9, 16, 16, 9, 9, 16, 16, 9}));
  ASSERT_EQ(ippsSet_8u(128, plane.data(), 3), ippStsNoErr);
  EXPECT_EQ(plane[2], 128);
  EXPECT_EQ(plane[3], 9);

  std::vector<Ipp8u> pixels(4 * 3 * 2, 1);
  // Starting at byte 3 selects the fourth channel. A row holds three pixels but the region is two
  // wide, so the third pixel keeps its 1s.
  ASSERT_EQ(ippiSet_8u_C4CR(0xFF, pixels.data() + 3, 12, {2, 2}), ippStsNoErr);
  EXPECT_EQ(pixels, (std::vector<Ipp8u>{1, 1, 1, 0xFF, 1, 1, 1, 0xFF, 1, 1, 1, 1,  //
                                        1, 1, 1, 0xFF, 1, 1, 1, 0xFF, 1, 1, 1, 1}));
}

TEST(ImageByteMovesTest, MirrorsExchangeTopAndBottomRows) {
  const std::vector<Ipp8u> source = Counting(2 * 3);
  std::vector<Ipp8u> target(2 * 3);
  ASSERT_EQ(ippiMirror_8u_C1R(source.data(), 2, target.data(), 2, {2, 3}, ippAxsHorizontal), ippStsNoErr);
  EXPECT_EQ(target, (std::vector<Ipp8u>{5, 6, 3, 4, 1, 2}));
  // In place, an odd row count leaves the middle row where it is, while an even one exchanges
  // every row with a partner.
  for (const int rows : {3, 4}) {
    std::vector<Ipp8u> plane = Counting(2 * rows);
    ASSERT_EQ(ippiMirror_8u_C1IR(plane.data(), 2, {2, rows}, ippAxsHorizontal), ippStsNoErr);
    const std::vector<Ipp8u> expected =
        rows == 3 ? std::vector<Ipp8u>{5, 6, 3, 4, 1, 2} : std::vector<Ipp8u>{7, 8, 5, 6, 3, 4, 1, 2};
    EXPECT_EQ(plane, expected) << rows << " rows";
  }
}

TEST(ImageByteMovesTest, ByteSwapsAndReordersMoveEachByteWhereItsFormatWantsIt) {
  const std::vector<Ipp16u> words = {0x0102, 0x0304, 0x0506, 0x0708, 0x090A};
  std::vector<Ipp16u> swapped(5);
  ASSERT_EQ(ippsSwapBytes_16u(words.data(), swapped.data(), 5), ippStsNoErr);
  EXPECT_EQ(swapped, (std::vector<Ipp16u>{0x0201, 0x0403, 0x0605, 0x0807, 0x0A09}));
  // Swapping a second time, now in place, must give back the original words.
  ASSERT_EQ(ippsSwapBytes_16u_I(swapped.data(), 5), ippStsNoErr);
  EXPECT_EQ(swapped, words);

  // 38 pixels (19 pairs) in two rows with a padded step: vector code and a remainder.
  constexpr int kWidth = 38;
  constexpr int kStep = 2 * kWidth + 4;
  const std::vector<Ipp8u> source = Counting(kStep * 2);
  struct Reorder {
    const char* name;
    IppStatus (*function)(const Ipp8u*, int, Ipp8u*, int, IppiSize);
    int order[4];  // target byte i of each pair = source byte order[i]
  };
  // Between YUY2 and UYVY the bytes of each 16-bit half change places, so both directions share
  // one order; YVYU to YUY2 exchanges the two chroma bytes, 1 and 3.
  const Reorder reorders[] = {
      {"YUY2 to UYVY", ippiYCbCr422ToCbYCr422_8u_C2R, {1, 0, 3, 2}},
      {"UYVY to YUY2", ippiCbYCr422ToYCbCr422_8u_C2R, {1, 0, 3, 2}},
      {"YVYU to YUY2", ippiYCrCb422ToYCbCr422_8u_C2R, {0, 3, 2, 1}},
  };
  for (const Reorder& reorder : reorders) {
    SCOPED_TRACE(reorder.name);
    std::vector<Ipp8u> target(kStep * 2, 0);
    ASSERT_EQ(reorder.function(source.data(), kStep, target.data(), kStep, {kWidth, 2}), ippStsNoErr);
    for (int y = 0; y < 2; ++y) {
      for (int i = 0; i < kStep; ++i) {
        const int pair = i / 4;
        // For YUY2 to UYVY, byte 5 is in pair 1 with order[1] = 0, so it comes from source byte 4.
        // From byte 76 on the row is padding, which must still be 0.
        const Ipp8u expected = i < 2 * kWidth ? source[y * kStep + 4 * pair + reorder.order[i % 4]] : 0;
        ASSERT_EQ(target[y * kStep + i], expected) << "row " << y << " byte " << i;
      }
    }
  }
}

TEST(ImageByteMovesTest, PackingPlanesInterleavesEachRowWithItsOwnChromaRow) {
  // 38 pixels in three rows, the planes with padded steps; every chroma row its own.
  constexpr int kWidth = 38;
  const std::vector<Ipp8u> luma = Counting(40 * 3);
  std::vector<Ipp8u> u(24 * 3);
  std::vector<Ipp8u> v(24 * 3);
  // U counts up from 100 and V down from 200, so exchanged planes or a wrong chroma row give wrong
  // values.
  for (std::size_t i = 0; i < u.size(); ++i) {
    u[i] = static_cast<Ipp8u>(100 + i);
    v[i] = static_cast<Ipp8u>(200 - i);
  }
  const Ipp8u* planes[3] = {luma.data(), u.data(), v.data()};
  const int steps[3] = {40, 24, 24};
  struct Packing {
    const char* name;
    IppStatus (*function)(const Ipp8u* const*, const int*, Ipp8u*, int, IppiSize);
    int order[4];  // target byte i of each pair: 0 first luma, 1 second luma, 2 U, 3 V
  };
  const Packing packings[] = {
      {"YUY2", ippiYCbCr422_8u_P3C2R, {0, 2, 1, 3}},
      {"UYVY", ippiYCbCr422ToCbYCr422_8u_P3C2R, {2, 0, 3, 1}},
  };
  for (const Packing& packing : packings) {
    SCOPED_TRACE(packing.name);
    std::vector<Ipp8u> target(2 * kWidth * 3, 0);
    ASSERT_EQ(packing.function(planes, steps, target.data(), 2 * kWidth, {kWidth, 3}), ippStsNoErr);
    for (int y = 0; y < 3; ++y) {
      for (int pair = 0; pair < kWidth / 2; ++pair) {
        // The parts stand in the numbering that the order table uses. In YUY2, pair 1 of row 0 is
        // luma 3, U 101, luma 4, V 199.
        const Ipp8u parts[4] = {luma[y * 40 + 2 * pair], luma[y * 40 + 2 * pair + 1], u[y * 24 + pair],
                                v[y * 24 + pair]};
        for (int i = 0; i < 4; ++i) {
          ASSERT_EQ(target[y * 2 * kWidth + 4 * pair + i], parts[packing.order[i]]) << "row " << y << " pair " << pair;
        }
      }
    }
  }
  std::vector<Ipp8u> target(2 * kWidth, 0);
  // Two pixels share one U and one V, so an odd width is refused.
  EXPECT_EQ(ippiYCbCr422_8u_P3C2R(planes, steps, target.data(), 2 * kWidth, {kWidth - 1, 1}), ippStsSizeErr);
  EXPECT_EQ(ippiYCbCr422_8u_P3C2R(nullptr, steps, target.data(), 2 * kWidth, {kWidth, 1}), ippStsNullPtrErr);
}

TEST(ImageByteMovesTest, BadArgumentsAreRefused) {
  std::vector<Ipp8u> a(64, 1);
  std::vector<Ipp8u> b(64, 2);
  EXPECT_EQ(ippiCopy_8u_C1R(nullptr, 8, b.data(), 8, {8, 2}), ippStsNullPtrErr);
  EXPECT_EQ(ippiCopy_8u_C1R(a.data(), 8, b.data(), 8, {0, 2}), ippStsSizeErr);
  // A step of 7 is shorter than the 8-byte row, so rows would overlap.
  EXPECT_EQ(ippiCopy_8u_C1R(a.data(), 7, b.data(), 8, {8, 2}), ippStsStepErr);
  EXPECT_EQ(ippiMirror_8u_C1R(a.data(), 8, b.data(), 8, {8, 2}, ippAxsVertical), ippStsMirrorFlipErr);
  EXPECT_EQ(ippiYCbCr422ToCbYCr422_8u_C2R(a.data(), 16, b.data(), 16, {7, 2}), ippStsSizeErr);
  EXPECT_EQ(ippsSwapBytes_16u(nullptr, nullptr, 4), ippStsNullPtrErr);
  EXPECT_EQ(ippsSet_32s(0, reinterpret_cast<Ipp32s*>(b.data()), 0), ippStsSizeErr);
  // Every refused call that was given b as its target must have left it as it was.
  EXPECT_EQ(b, std::vector<Ipp8u>(64, 2));
}

}  // namespace
