// The kernels defined by formula, byte for byte: the deinterlacers, the own
// converters, narrowing of deep samples, the VC-1 range map and mirroring.
#include <gtest/gtest.h>

#include <vector>

#include "mediakit/deinterlace.h"
#include "mediakit/own_converters.h"
#include "mediakit/plane_ops.h"

namespace {

using Lines = std::vector<std::vector<int>>;

// A plane of 8-bit samples, one line per row of the table.
struct Plane {
  // The first line sets the width, so the table must not be empty and its lines must be equally
  // long. pixelBytes only goes into the view; the width still counts bytes.
  explicit Plane(const Lines& lines, int pixelBytes = 1)
      : width(static_cast<int>(lines[0].size())), height(static_cast<int>(lines.size())), bytes(width * height) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) bytes[y * width + x] = static_cast<BYTE>(lines[y][x]);
    }
    view = {bytes.data(), width, width, height, pixelBytes};
  }
  // An output plane starts at 0xEE, so a sample that a kernel leaves out shows up as 238 in the
  // comparison.
  Plane(int w, int h) : width(w), height(h), bytes(w * h, 0xEE) { view = {bytes.data(), w, w, h, 1}; }
  Lines AsLines() const {
    Lines lines(height, std::vector<int>(width));
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) lines[y][x] = bytes[y * width + x];
    }
    return lines;
  }
  int width;
  int height;
  std::vector<BYTE> bytes;
  // Points into this object's own bytes, so a copied Plane would still have a view of the
  // original's samples.
  mediakit::PlaneView view;
};

const Lines kFiveLines = {{10, 20}, {200, 210}, {30, 40}, {0, 5}, {50, 60}};

TEST(DeinterlaceTest, LineDoublingRepeatsTheKeptField) {
  Plane out(2, 5);
  // The temporary Plane lives until the end of the full expression, so its view stays valid during
  // the call. With true the even lines are kept and each odd line repeats the one above.
  mediakit::DeinterlaceLineDoubling(Plane(kFiveLines).view, out.view, true);
  EXPECT_EQ(out.AsLines(), (Lines{{10, 20}, {10, 20}, {30, 40}, {30, 40}, {50, 60}}));
  mediakit::DeinterlaceLineDoubling(Plane(kFiveLines).view, out.view, false);
  EXPECT_EQ(out.AsLines(), (Lines{{200, 210}, {200, 210}, {0, 5}, {0, 5}, {0, 5}}));
}

TEST(DeinterlaceTest, TriangleWeighsTheCentreLineHalf) {
  Plane out(2, 5);
  mediakit::DeinterlaceTriangle(Plane(kFiveLines).view, out.view);
  // A quarter of each neighbour and half of the line itself, rounded down; an edge line stands in for its
  // missing neighbour (line 0: 10 / 4 + 10 / 2 + 200 / 4 = 57.5).
  EXPECT_EQ(out.AsLines(), (Lines{{57, 67}, {110, 120}, {65, 73}, {20, 27}, {37, 46}}));
}

TEST(DeinterlaceTest, MedianRebuildsTheOtherFieldBetweenKeptLines) {
  const Lines six = {{10, 20}, {200, 210}, {30, 40}, {0, 5}, {50, 60}, {90, 1}};
  Plane out(2, 6);
  mediakit::DeinterlaceMedian(Plane(six).view, out.view, true);
  // Odd lines 1 and 3 become medians; the last line is copied.
  EXPECT_EQ(out.AsLines(), (Lines{{10, 20}, {30, 40}, {30, 40}, {30, 40}, {50, 60}, {90, 1}}));
  mediakit::DeinterlaceMedian(Plane(six).view, out.view, false);
  // Line 0 and the odd lines are copied; lines 2 and 4 become medians.
  EXPECT_EQ(out.AsLines(), (Lines{{10, 20}, {200, 210}, {30, 40}, {0, 5}, {50, 5}, {90, 1}}));
}

TEST(DeinterlaceTest, EdgeDirectedInterpolationFollowsTheLeastDifferentPair) {
  struct Case {
    Lines lines;
    std::vector<int> rebuilt;
  };
  // Each rebuilt pixel averages the pair through it that differs least. In the first case at x = 1
  // the pairs differ by 50 (10 and 60), 20 (20 and 40) and 0 (90 and 90), so the result is 90. The
  // first and last columns lack a diagonal neighbour and average straight up and down: (10 + 90) /
  // 2 = 50.
  const Case cases[] = {
      // Above-right matches below-left at x = 1 and 2.
      {{{10, 20, 90, 40}, {0, 0, 0, 0}, {90, 40, 60, 60}}, {50, 90, 40, 50}},
      // Above-left matches below-right at x = 1.
      {{{90, 20, 10, 40}, {0, 0, 0, 0}, {60, 40, 90, 60}}, {75, 90, 40, 50}},
  };
  for (const Case& c : cases) {
    Plane out(4, 3);
    mediakit::DeinterlaceEdgeDirected(Plane(c.lines).view, out.view, true);
    // The middle line is all zeros in the input, so the expected values can only come from the
    // lines around it.
    EXPECT_EQ(out.AsLines(), (Lines{c.lines[0], c.rebuilt, c.lines[2]}));
  }
}

TEST(DeinterlaceTest, MedianWithThresholdKeepsPixelsCloseToTheirNeighbours) {
  const Lines lines = {{100, 100, 100}, {104, 140, 80}, {110, 110, 110}};
  Plane out(3, 3);
  mediakit::DeinterlaceMedianThreshold(Plane(lines).view, out.view, true, 6);
  // With a threshold of 6, 104 is 4 and 6 away from its neighbours and stays. 140 and 80 are
  // further off and become medians: 110 from 100, 140, 110 and 100 from 100, 80, 110.
  EXPECT_EQ(out.AsLines()[1], (std::vector<int>{104, 110, 100}));
}

TEST(DeinterlaceTest, ContentAdaptiveFilterBlendsStillPixelsAndInterpolatesMoving) {
  const Lines lines = {{100, 100}, {110, 200}, {100, 100}};
  Plane out(2, 3);
  // With a threshold of 17, 110 differs by 10 from the lines around it and is blended to 422 >> 2
  // = 105. 200 differs by 100 and is replaced by the average of its neighbours.
  mediakit::DeinterlaceContentAdaptive(Plane(lines).view, out.view, 17);
  EXPECT_EQ(out.AsLines()[1], (std::vector<int>{(100 + 220 + 100 + 2) >> 2, 100}));
}

// Describes zeroed bytes of its own as a picture of the format.
void Describe(UMC::VideoData& picture, int width, int height, UMC::ColorFormat format, std::vector<BYTE>* bytes) {
  // The order matters: the size is known only after Init, and the pointer is set last because
  // assign may move the vector's storage. The vector must outlive the picture and must not be
  // resized afterwards.
  picture.Init(width, height, format);
  bytes->assign(picture.GetMappedSize(), 0);
  picture.SetBufferPointer(bytes->data(), bytes->size());
}

TEST(OwnConverterTest, Yuv420AndY41pCarryTheSameSamples) {
  std::vector<BYTE> planar;
  UMC::VideoData yuv;
  Describe(yuv, 16, 2, UMC::YUV420, &planar);
  // 7 is odd, so the 48 samples stay distinct even after wrapping at 256, and a sample taken from
  // the wrong place is noticed.
  for (size_t i = 0; i < planar.size(); ++i) planar[i] = static_cast<BYTE>(i * 7);
  std::vector<BYTE> packed;
  UMC::VideoData y41p;
  Describe(y41p, 16, 2, UMC::Y41P, &packed);
  mediakit::Yuv420ToY41p(yuv, y41p);
  const BYTE* u = yuv.Plane(1).data;
  const BYTE* v = yuv.Plane(2).data;
  const BYTE* luma = yuv.Plane(0).data;
  // Twelve bytes hold eight pixels. Each chroma sample covers four of them, twice as many as in
  // 4:2:0, so just the even-numbered chroma samples are carried over.
  const std::vector<BYTE> group = {u[0], luma[0], v[0],    luma[1], u[2],    luma[2],
                                   v[2], luma[3], luma[4], luma[5], luma[6], luma[7]};
  EXPECT_EQ(std::vector<BYTE>(packed.begin(), packed.begin() + 12), group);

  std::vector<BYTE> back;
  UMC::VideoData planarAgain;
  Describe(planarAgain, 16, 2, UMC::YUV420, &back);
  mediakit::Y41pToYuv420(y41p, planarAgain);
  EXPECT_TRUE(std::equal(planar.begin(), planar.begin() + 32, back.begin()));  // every luma sample
  const BYTE* u2 = planarAgain.Plane(1).data;
  // On the way back each chroma sample fills two places, so u[1] and u[3] are replaced by u[0] and
  // u[2], while the luma returns unchanged.
  EXPECT_EQ((std::vector<BYTE>(u2, u2 + 8)), (std::vector<BYTE>{u[0], u[0], u[2], u[2], u[4], u[4], u[6], u[6]}));
}

TEST(OwnConverterTest, Yuv411ChromaIsInterpolatedAcrossAndTakenFromEvenLines) {
  std::vector<BYTE> in;
  UMC::VideoData yuv411;
  Describe(yuv411, 8, 2, UMC::YUV411, &in);
  BYTE* u = yuv411.Plane(1).data;
  u[0] = 10;
  u[1] = 30;
  u[2] = 99;  // line 1: not used
  std::vector<BYTE> out;
  UMC::VideoData yuv420;
  Describe(yuv420, 8, 2, UMC::YUV420, &out);
  mediakit::Yuv411ToYuv420(yuv411, yuv420);
  const BYTE* u420 = yuv420.Plane(1).data;
  // The second sample is halfway between its neighbours, (10 + 30) / 2 = 20. The last has no
  // neighbour to its right and repeats 30.
  EXPECT_EQ((std::vector<BYTE>(u420, u420 + 4)), (std::vector<BYTE>{10, 20, 30, 30}));
}

TEST(OwnConverterTest, RgbPixelsKeepTheirChannels) {
  std::vector<BYTE> rgb24Bytes = {1, 2, 3, 4, 5, 6};
  UMC::VideoData rgb24;
  rgb24.Init(2, 1, UMC::RGB24);
  rgb24.SetBufferPointer(rgb24Bytes.data(), rgb24Bytes.size());
  std::vector<BYTE> rgb32Bytes;
  UMC::VideoData rgb32;
  Describe(rgb32, 2, 1, UMC::RGB32, &rgb32Bytes);
  mediakit::Rgb24ToRgb32(rgb24, rgb32);
  EXPECT_EQ(rgb32Bytes, (std::vector<BYTE>{1, 2, 3, 0, 4, 5, 6, 0}));
  // A non-zero fourth byte must not reach the 24-bit result.
  rgb32Bytes[3] = 77;
  std::vector<BYTE> back;
  UMC::VideoData rgb24Again;
  Describe(rgb24Again, 2, 1, UMC::RGB24, &back);
  mediakit::Rgb32ToRgb24(rgb32, rgb24Again);
  EXPECT_EQ(back, rgb24Bytes);

  // 0x7FFF in 5-5-5 and 0xF81F in 5-6-5.
  std::vector<BYTE> sixteen = {0xFF, 0x7F, 0x1F, 0xF8};
  UMC::VideoData rgb16;
  // The same four bytes, stored low byte first, are read once in each format, and each check looks
  // at the pixel meant for that format. Five set bits become 31 << 3 = 0xF8, with the low bits
  // left at zero.
  rgb16.Init(2, 1, UMC::RGB555);
  rgb16.SetBufferPointer(sixteen.data(), sixteen.size());
  mediakit::Rgb555ToRgb24(rgb16, rgb24Again);
  EXPECT_EQ((std::vector<BYTE>(back.begin(), back.begin() + 3)), (std::vector<BYTE>{0xF8, 0xF8, 0xF8}));
  rgb16.Init(2, 1, UMC::RGB565);
  rgb16.SetBufferPointer(sixteen.data(), sixteen.size());
  mediakit::Rgb565ToRgb24(rgb16, rgb24Again);
  EXPECT_EQ((std::vector<BYTE>(back.begin() + 3, back.end())), (std::vector<BYTE>{0xF8, 0x00, 0xF8}));
}

TEST(PlaneOpsTest, NarrowingRoundsAndLimitsDeepSamples) {
  struct Case {
    int value;
    int depth;
    int expected;
  };
  // Half a step is added before the shift: at 10 bits 1 gives 3 >> 2 = 0 and 2 gives 4 >> 2 = 1.
  // 1023 would give 1025 >> 2 = 256, so the limit to 255 is needed. At 8 bits nothing is shifted,
  // yet 300 is still limited.
  for (const Case& c : {Case{1023, 10, 255}, Case{1021, 10, 255}, Case{1, 10, 0}, Case{2, 10, 1}, Case{4095, 12, 255},
                        Case{2048, 12, 128}, Case{65535, 16, 255}, Case{300, 8, 255}, Case{17, 8, 17}}) {
    EXPECT_EQ(mediakit::NarrowSample(c.value, c.depth), c.expected) << c.value << " at " << c.depth;
  }
}

TEST(PlaneOpsTest, RangeMapStretchesAroundTheMiddle) {
  std::vector<BYTE> in = {0, 128, 200, 255};
  std::vector<BYTE> out(4);
  UMC::VideoPlane source{in.data(), 4, 1, 1, 1, 8, 4};
  UMC::VideoPlane target{out.data(), 4, 1, 1, 1, 8, 4};
  // 200 becomes 128 + 2 * 72 = 272 and is limited to 255; 0 becomes -128 and is limited to 0.
  mediakit::RangeMapPlane(source, target, 7);  // x 16 / 8: doubles the distance from 128
  EXPECT_EQ(out, (std::vector<BYTE>{0, 128, 255, 255}));
  mediakit::RangeMapPlane(source, target, -1);  // x 8 / 8: unchanged
  EXPECT_EQ(out, in);
}

TEST(PlaneOpsTest, MirroringWritesTheTurnedPictureIntoTheOutput) {
  std::vector<BYTE> in;
  UMC::VideoData source;
  Describe(source, 2, 2, UMC::RGB32, &in);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<BYTE>(i / 4);  // pixel numbers 0..3
  const std::vector<BYTE> original = in;
  std::vector<BYTE> out;
  UMC::VideoData target;
  Describe(target, 2, 2, UMC::RGB32, &out);
  // Captures the output by reference, so each call reads the result of the latest mirroring. The
  // first byte of a pixel is enough, as all four hold its number.
  auto pixels = [&] { return std::vector<int>{out[0], out[4], out[8], out[12]}; };
  mediakit::MirrorRgb32(source, target, mediakit::kMirrorLeftRight);
  EXPECT_EQ(pixels(), (std::vector<int>{1, 0, 3, 2}));
  mediakit::MirrorRgb32(source, target, mediakit::kMirrorUpsideDown);
  EXPECT_EQ(pixels(), (std::vector<int>{2, 3, 0, 1}));
  // Both directions together are a half turn, so the pixel order is simply reversed.
  mediakit::MirrorRgb32(source, target, mediakit::kMirrorBoth);
  EXPECT_EQ(pixels(), (std::vector<int>{3, 2, 1, 0}));
  EXPECT_EQ(in, original);
}

}  // namespace
