// The resizes of the image primitives against ffmpeg's scale filter with the
// matching flags, on testsrc2 frames in buffers that end at unmapped pages:
// each layout (one plane, packed 4:2:2, 3 and 4 channels) downwards, upwards,
// from a source rectangle and from one that reaches past the image, with
// linear, cubic and supersampling interpolation; nearest neighbour byte for
// byte to the source column floor((x + 1/2) * srcW / dstW) and row likewise. Only
// the scaled region is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "mediakit/ipp_image.h"
#include "support/guarded_buffer.h"
#include "support/image_compare.h"
#include "support/temp_dir.h"

namespace {

using orvatest::RawFormat;
using orvatest::RawImage;

using ResizeFunction = IppStatus (*)(const Ipp8u*, IppiSize, int, IppiRect, Ipp8u*, int, IppiSize, double, double, int,
                                     mediakit::ImageContext&);

struct Layout {
  const char* name;
  RawFormat format;
  // For packed 4:2:2 this is an average: two pixels share four bytes, so offsets that involve
  // chroma have to be worked out per pair.
  int pixelBytes;
  ResizeFunction resize;
};

const Layout kLayouts[] = {
    {"plane", RawFormat::kGray, 1, ippiResize_8u_C1R},
    {"yuy2", RawFormat::kYuy2, 2, ippiResizeYUV422_8u_C2R},
    {"bgr24", RawFormat::kBgr24, 3, ippiResize_8u_C3R},
    {"bgr32", RawFormat::kBgr32, 4, ippiResize_8u_C4R},
};

// The factors are destination over source, and written must equal the clipped region times them.
// These values are given by hand, so a new row has to keep them consistent.
struct Geometry {
  const char* name;
  IppiSize source;
  IppiRect region;
  IppiSize destination;  // the buffer
  IppiSize written;      // the scaled region (the region clipped to the image, times the factors)
  double xFactor;
  double yFactor;
};

// The second row has different factors across and down, so mixing them up would show. The last is
// the one whose scaled region is smaller than its buffer: 160x120 pixels remain after clipping and
// become 240x180 in 480x360, which gives OutsideUntouched bytes to look at.
const Geometry kGeometries[] = {
    {"1920x1080 to 1280x720", {1920, 1080}, {0, 0, 1920, 1080}, {1280, 720}, {1280, 720}, 2.0 / 3, 2.0 / 3},
    {"640x480 to 1280x720", {640, 480}, {0, 0, 640, 480}, {1280, 720}, {1280, 720}, 2.0, 1.5},
    {"rectangle (320, 180, 1280, 720) to 960x540",
     {1920, 1080},
     {320, 180, 1280, 720},
     {960, 540},
     {960, 540},
     0.75,
     0.75},
    {"rectangle past the image, clipped", {640, 480}, {480, 360, 320, 240}, {480, 360}, {240, 180}, 1.5, 1.5},
};

// Pairs the code passed to the primitive with the scale flag that makes ffmpeg use the same
// filter. The code also names the reference file and is the key of the reference map.
struct Interpolation {
  int code;
  const char* ffmpegFlags;
};

const Interpolation kInterpolations[] = {
    {mediakit::kLinear, "bilinear"}, {mediakit::kCubic, "bicubic"}, {mediakit::kSuperSampling, "area"}};

// The clipped region of a geometry, as ffmpeg's crop filter takes it.
IppiRect Clipped(const Geometry& g) {
  // Only the right and bottom edges are clipped, so the region must start inside the image. For
  // {480, 360, 320, 240} in 640x480, x1 = min(800, 640) and y1 = min(600, 480), which leaves
  // 160x120.
  const int x1 = std::min(g.region.x + g.region.width, g.source.width);
  const int y1 = std::min(g.region.y + g.region.height, g.source.height);
  return {g.region.x, g.region.y, x1 - g.region.x, y1 - g.region.y};
}

class ImageResizeTest : public ::testing::Test {
 protected:
  // Makes the source frames once for all tests of the suite. The directory has to exist first,
  // since SourcePath dereferences dir_.
  static void SetUpTestSuite() {
    dir_ = new orvatest::TempDir("orva-resize");
    // These must cover every source size in kGeometries; a geometry with another size would find
    // no source file.
    for (const IppiSize size : {IppiSize{1920, 1080}, IppiSize{640, 480}}) {
      std::string arguments = "-f lavfi -i testsrc2=size=" + SizeText(size) + ":rate=1";
      for (const Layout& layout : kLayouts) {
        // ffmpeg applies output options to the next output file only, so the frame limit and the
        // pixel format are repeated for each layout.
        arguments += std::string(" -frames:v 1 -pix_fmt ") + orvatest::FfmpegPixFmt(layout.format) + " -f rawvideo '" +
                     SourcePath(layout, size).string() + "'";
      }
      ASSERT_TRUE(orvatest::RunFfmpeg(arguments));
    }
  }
  static void TearDownTestSuite() { delete dir_; }

  static std::string SizeText(IppiSize size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }
  // Used both to write the frames and to find them again, which keeps the names in step.
  static std::filesystem::path SourcePath(const Layout& layout, IppiSize size) {
    return *dir_ / (std::string(layout.name) + "-" + SizeText(size) + ".raw");
  }

  // ffmpeg's crop and scale of the source, one frame per interpolation.
  static std::map<int, std::vector<std::uint8_t>> References(const Layout& layout, const Geometry& g) {
    // The region is clipped here because the reference must show what the primitive is expected to
    // do with the unclipped one.
    const IppiRect crop = Clipped(g);
    std::string arguments =
        orvatest::RawInput(layout.format, g.source.width, g.source.height, SourcePath(layout, g.source));
    for (const Interpolation& interpolation : kInterpolations) {
      // The crop filter takes width, height, x, y in this order. The clipped geometry becomes
      // crop=160:120:480:360,scale=240:180.
      arguments += " -vf crop=" + std::to_string(crop.width) + ":" + std::to_string(crop.height) + ":" +
                   std::to_string(crop.x) + ":" + std::to_string(crop.y) + ",scale=" + std::to_string(g.written.width) +
                   ":" + std::to_string(g.written.height) + ":flags=" + interpolation.ffmpegFlags + " -pix_fmt " +
                   orvatest::FfmpegPixFmt(layout.format) + " -f rawvideo '" +
                   (*dir_ / ("ref-" + std::to_string(interpolation.code) + ".raw")).string() + "'";
    }
    // An ASSERT would not compile here, since it returns without a value and this method returns a
    // map.
    EXPECT_TRUE(orvatest::RunFfmpeg(arguments));
    std::map<int, std::vector<std::uint8_t>> references;
    for (const Interpolation& interpolation : kInterpolations) {
      // The three file names are the same for every layout and geometry, so the bytes are loaded
      // now, before the next call writes to those names again.
      references[interpolation.code] =
          orvatest::ReadBytes(*dir_ / ("ref-" + std::to_string(interpolation.code) + ".raw"));
    }
    return references;
  }

  static orvatest::TempDir* dir_;
};

orvatest::TempDir* ImageResizeTest::dir_ = nullptr;

// The source into a buffer of exactly its bytes, the destination buffer
// filled with a mark.
struct ResizeRun {
  // The output is sized for the whole destination buffer, not for the scaled region: 1280x720 in
  // bgr24 takes 3840 bytes a row and 2764800 in all. The cast comes first so that the product is
  // computed as size_t.
  ResizeRun(const Layout& layout, const Geometry& g, const std::vector<std::uint8_t>& source)
      : in(source.size()),
        out(static_cast<std::size_t>(g.destination.width) * layout.pixelBytes * g.destination.height),
        outStride(g.destination.width * layout.pixelBytes) {
    std::memcpy(in.data(), source.data(), source.size());
    std::memset(out.data(), kMark, out.size());
  }
  static constexpr std::uint8_t kMark = 0xA5;
  orvatest::GuardedBuffer in;
  orvatest::GuardedBuffer out;
  int outStride;
};

// The scaled region of the destination as an image of its own.
RawImage Written(const Layout& layout, const Geometry& g, const ResizeRun& run) {
  // The size is that of the scaled region but the stride that of the buffer, so a comparison steps
  // over the marked bytes at the right of each row.
  return {layout.format, g.written.width, g.written.height, run.out.data(), run.outStride};
}

// Every destination byte outside the scaled region keeps the mark.
bool OutsideUntouched(const Layout& layout, const Geometry& g, const ResizeRun& run) {
  const int writtenBytes = g.written.width * layout.pixelBytes;
  for (int y = 0; y < g.destination.height; ++y) {
    const std::uint8_t* row = run.out.data() + static_cast<std::size_t>(y) * run.outStride;
    // Rows beside the scaled region are checked from its right edge, rows below it from byte 0.
    // For bgr24 in the clipped geometry that means bytes 720 to 1439 in rows 0 to 179 and every
    // byte from row 180 on.
    for (int x = y < g.written.height ? writtenBytes : 0; x < run.outStride; ++x) {
      if (row[x] != ResizeRun::kMark) return false;
    }
  }
  return true;
}

// Nearest neighbour by its definition: destination pixel (x, y) from source
// column floor((x + 1/2) * w / dw) and row floor((y + 1/2) * h / dh) of the
// clipped region (the source pixel under the destination pixel's centre);
// for packed 4:2:2 the chroma of a pixel pair from the source pair under
// the pair's centre, column floor((x + 1) * w / dw) for its first pixel x.
std::vector<std::uint8_t> NearestOf(const Layout& layout, const Geometry& g, const std::uint8_t* source) {
  const IppiRect region = Clipped(g);
  const int bytes = layout.pixelBytes;
  const int sourceStride = g.source.width * bytes;
  std::vector<std::uint8_t> expected(static_cast<std::size_t>(g.written.width) * bytes * g.written.height);
  for (int y = 0; y < g.written.height; ++y) {
    // The formula multiplied by two over two, so that integer division does the floor without
    // floating-point rounding. The region's origin is added after the division, since the scaling
    // is relative to the region.
    const int sy = region.y + static_cast<int>((2LL * y + 1) * region.height / (2LL * g.written.height));
    // Rows are found with the stride of the whole source image, because the region is only a
    // window in it.
    const std::uint8_t* row = source + static_cast<std::size_t>(sy) * sourceStride;
    std::uint8_t* to = expected.data() + static_cast<std::size_t>(y) * g.written.width * bytes;
    for (int x = 0; x < g.written.width; ++x) {
      // From 1920 to 1280 columns, x = 0, 1, 2, 3 give 0.75, 2.25, 3.75 and 5.25, so source
      // columns 0, 2, 3 and 5.
      const int sx = region.x + static_cast<int>((2LL * x + 1) * region.width / (2LL * g.written.width));
      if (layout.format != RawFormat::kYuy2) {
        std::memcpy(to + x * bytes, row + sx * bytes, bytes);
        continue;
      }
      // Both pixels of a pair get the same column, as x / 2 * 2 is the pair's first pixel. From
      // 1920 to 1280, x = 5 gives 5 * 1920 / 1280 = 7.5, so column 7 and source pair 3, although
      // its luma comes from column 8.
      const int pairColumn = region.x + static_cast<int>((x / 2 * 2LL + 1) * region.width / g.written.width);
      to[2 * x] = row[2 * sx];
      // A pair is stored as Y, U, Y, V: the even pixel carries U from byte 1 of the source pair
      // and the odd one V from byte 3. For x = 5 and a region at column 0 that is byte 4 * 3 + 3 =
      // 15.
      to[2 * x + 1] = row[4 * (pairColumn / 2) + (x % 2 == 0 ? 1 : 3)];
    }
  }
  return expected;
}

IppStatus Resize(const Layout& layout, const Geometry& g, ResizeRun& run, int interpolation,
                 mediakit::ImageContext& context) {
  // The region goes in unclipped and the destination size is that of the buffer, so the primitive
  // itself has to clip and to find out how much to write.
  return layout.resize(run.in.data(), g.source, g.source.width * layout.pixelBytes, g.region, run.out.data(),
                       run.outStride, g.destination, g.xFactor, g.yFactor, interpolation, context);
}

TEST_F(ImageResizeTest, EachLayoutAndInterpolationMatchesFfmpegsScaleAndWritesOnlyTheScaledRegion) {
  mediakit::ImageContext context;
  for (const Layout& layout : kLayouts) {
    for (const Geometry& g : kGeometries) {
      SCOPED_TRACE(std::string(layout.name) + ", " + g.name);
      const std::vector<std::uint8_t> source = orvatest::ReadBytes(SourcePath(layout, g.source));
      const auto references = References(layout, g);
      for (const Interpolation& interpolation : kInterpolations) {
        SCOPED_TRACE(interpolation.ffmpegFlags);
        // A fresh run for each interpolation restores the mark, so bytes from the previous result
        // can't pass for this one's.
        ResizeRun run(layout, g, source);
        ASSERT_EQ(Resize(layout, g, run, interpolation.code, context), ippStsNoErr);
        const RawImage reference{layout.format, g.written.width, g.written.height,
                                 references.at(interpolation.code).data()};
        const orvatest::ImagePsnr psnr = orvatest::Compare(Written(layout, g, run), reference);
        // The filters are held to a PSNR floor because their rounding may differ from ffmpeg's;
        // nearest neighbour computes no new values and is compared exactly below.
        EXPECT_GE(psnr.luma, 38.0);
        EXPECT_GE(psnr.chroma1, 30.0);
        EXPECT_GE(psnr.chroma2, 30.0);
        EXPECT_TRUE(OutsideUntouched(layout, g, run));
      }
      ResizeRun run(layout, g, source);
      ASSERT_EQ(Resize(layout, g, run, mediakit::kNearestNeighbour, context), ippStsNoErr);
      // The expectation is computed from the unscaled source with integer arithmetic, so no ffmpeg
      // reference is needed.
      const std::vector<std::uint8_t> nearest = NearestOf(layout, g, source.data());
      EXPECT_TRUE(orvatest::SamePixels(Written(layout, g, run),
                                       {layout.format, g.written.width, g.written.height, nearest.data()}))
          << "nearest neighbour";
      EXPECT_TRUE(OutsideUntouched(layout, g, run));
    }
  }
}

TEST(ImageResizeErrorTest, BadArgumentsAreRefusedAndARegionOutsideTheImageWritesNothing) {
  mediakit::ImageContext context;
  std::vector<Ipp8u> source(64 * 16, 7);
  // 32x8 is just what the 64x16 source gives at a factor of 0.5, so in the table's cases the
  // destination is never the reason for a refusal.
  std::vector<Ipp8u> target(32 * 8, 0xA5);
  struct Case {
    const char* what;
    IppiSize size;
    int step;
    IppiRect region;
    double factor;
    int interpolation;
    IppStatus expected;
  };
  // The two regions outside the image touch its border exactly: one starts at column 64, just
  // after the last column 63, and the other covers rows -20 to -1. Both are reported as nothing to
  // do, not as a size error.
  const Case cases[] = {
      {"empty source", {0, 16}, 64, {0, 0, 64, 16}, 0.5, mediakit::kLinear, ippStsSizeErr},
      {"step shorter than a row", {64, 16}, 63, {0, 0, 64, 16}, 0.5, mediakit::kLinear, ippStsStepErr},
      {"factor 0", {64, 16}, 64, {0, 0, 64, 16}, 0.0, mediakit::kLinear, ippStsResizeFactorErr},
      {"unknown interpolation", {64, 16}, 64, {0, 0, 64, 16}, 0.5, 3, ippStsInterpolationErr},
      {"region right of the image", {64, 16}, 64, {64, 0, 10, 10}, 0.5, mediakit::kLinear, ippStsNoOperation},
      {"region above the image", {64, 16}, 64, {0, -20, 64, 20}, 0.5, mediakit::kLinear, ippStsNoOperation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ippiResize_8u_C1R(source.data(), c.size, c.step, c.region, target.data(), 32, {32, 8}, c.factor, c.factor,
                                c.interpolation, context),
              c.expected);
    // The target is not refilled between cases, so a write in any earlier case would still be
    // seen.
    EXPECT_EQ(std::count(target.begin(), target.end(), 0xA5), static_cast<long>(target.size()));
  }
  // The null source stands apart because the table's loop passes the same valid pointer for every
  // case.
  EXPECT_EQ(ippiResize_8u_C1R(nullptr, {64, 16}, 64, {0, 0, 64, 16}, target.data(), 32, {32, 8}, 0.5, 0.5,
                              mediakit::kLinear, context),
            ippStsNullPtrErr);
}

// A 4:2:0 picture's planes Y, V, U one after another in a buffer that ends at
// an unmapped page.
struct Planes420 {
  // Width and height have to be even for the three planes to fill the buffer exactly: 1280x720
  // gives 921600 + 2 * 230400 = 1382400 bytes.
  Planes420(int width, int height, std::uint8_t fill) : width(width), height(height), bytes(width * height * 3 / 2) {
    std::memset(bytes.data(), fill, bytes.size());
  }
  Ipp8u* Plane(int p) const {
    // Plane 1 begins right after the luma and plane 2 a quarter of the luma's size later: at
    // 921600 and 1152000 for 1280x720.
    return bytes.data() + (p == 0 ? 0 : width * height + (p - 1) * (width / 2) * (height / 2));
  }
  int Step(int p) const { return p == 0 ? width : width / 2; }
  int width, height;
  orvatest::GuardedBuffer bytes;
};

// Resizes each plane on its own into one frame and all three with a single call into another, then
// compares the two whole frames.
TEST(ImageResizePlanesTest, FourTwoZeroPlanesMatchThreePlaneResizes) {
  struct Case {
    const char* what;
    IppiSize source;
    IppiRect region;  // of the luma plane
    IppiSize frame;
    struct {
      int x, y;
    } at;  // of the luma picture in the frame
    IppiSize picture;
    int interpolation;
    bool exact;  // plane by plane: the chroma regions are no halves of the luma's
  };
  // In the last case the luma region is {1, 0, 639, 480}, and halving with a shift gives a chroma
  // region of {0, 0, 319, 240}. Twice 319 is not 639, so this case expects the plane-by-plane
  // result without any slack.
  const Case cases[] = {
      {"a whole frame", {1920, 1080}, {0, 0, 1920, 1080}, {1280, 720}, {0, 0}, {1280, 720}, mediakit::kLinear, false},
      {"an inset in a frame",
       {1280, 720},
       {0, 0, 1280, 720},
       {1280, 720},
       {960, 540},
       {256, 144},
       mediakit::kSuperSampling,
       false},
      {"a cropped region, cubic",
       {640, 480},
       {100, 50, 400, 300},
       {704, 576},
       {32, 16},
       {600, 450},
       mediakit::kCubic,
       false},
      {"an odd region", {640, 480}, {1, 0, 639, 480}, {320, 240}, {0, 0}, {320, 240}, mediakit::kLinear, true},
  };
  mediakit::ImageContext context;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Planes420 source(c.source.width, c.source.height, 0);
    for (std::size_t i = 0; i < source.bytes.size(); ++i) {
      // A fixed pattern, equal in every run, whose neighbouring samples differ so that a shifted
      // or wrongly filtered result shows. The cast keeps the low eight bits; byte 1 is 7 + 0 + 9 =
      // 16.
      source.bytes.data()[i] = static_cast<std::uint8_t>(i * 7 + i / c.source.width * 3 + (i * 2654435761u >> 28));
    }
    // Both frames start with the same fill, so the margins around the picture compare equal unless
    // one of the two ways writes there.
    Planes420 ours(c.frame.width, c.frame.height, 0x5A);
    Planes420 expected(c.frame.width, c.frame.height, 0x5A);
    // The factors come from the luma plane and serve all three planes, even where the halved
    // chroma sizes give a slightly different ratio.
    const double xf = static_cast<double>(c.picture.width) / c.region.width;
    const double yf = static_cast<double>(c.picture.height) / c.region.height;
    const Ipp8u* from[3];
    IppiSize sizes[3];
    int fromSteps[3];
    IppiRect regions[3];
    Ipp8u* to[3];
    int toSteps[3];
    IppiSize pictures[3];
    for (int p = 0; p < 3; ++p) {
      const int shift = p == 0 ? 0 : 1;
      from[p] = source.Plane(p);
      sizes[p] = {c.source.width >> shift, c.source.height >> shift};
      fromSteps[p] = source.Step(p);
      // For the cubic case {100, 50, 400, 300} becomes {50, 25, 200, 150}, and the chroma picture
      // is 300x225 at (16, 8) in its plane.
      regions[p] = {c.region.x >> shift, c.region.y >> shift, c.region.width >> shift, c.region.height >> shift};
      // Points at the picture's top left corner within the frame. The inset's luma starts at 540 *
      // 1280 + 960 = 692160, its chroma at 270 * 640 + 480 = 173280 in each plane.
      to[p] = ours.Plane(p) + (c.at.y >> shift) * ours.Step(p) + (c.at.x >> shift);
      toSteps[p] = ours.Step(p);
      pictures[p] = {c.picture.width >> shift, c.picture.height >> shift};
      // The pointer difference carries the same offset over into the other frame, so both pictures
      // lie at the same place.
      ASSERT_EQ(
          ippiResize_8u_C1R(from[p], sizes[p], fromSteps[p], regions[p], expected.Plane(p) + (to[p] - ours.Plane(p)),
                            toSteps[p], pictures[p], xf, yf, c.interpolation, context),
          ippStsNoErr);
    }
    ASSERT_EQ(ippiResizeYUV420_8u_P3R(from, sizes, fromSteps, regions, to, toSteps, pictures, xf, yf, c.interpolation,
                                      context),
              ippStsNoErr);
    // libswscale's one pass rounds a few chroma values by one the other way.
    const int chromaSlack = c.exact ? 0 : 1;
    const std::size_t luma = static_cast<std::size_t>(c.frame.width) * c.frame.height;
    int worst[2] = {};
    // Goes over the complete buffers, margins included. Bytes before the luma size count towards
    // worst[0], both chroma planes together towards worst[1].
    for (std::size_t i = 0; i < ours.bytes.size(); ++i) {
      const int difference = std::abs(ours.bytes.data()[i] - expected.bytes.data()[i]);
      worst[i < luma ? 0 : 1] = std::max(worst[i < luma ? 0 : 1], difference);
    }
    EXPECT_EQ(worst[0], 0) << "luma";
    EXPECT_LE(worst[1], chromaSlack) << "chroma";
  }
  // The arrays themselves exist and the sizes, steps and regions are usable; it is the plane
  // pointers in them that are null.
  const Ipp8u* none[3] = {nullptr, nullptr, nullptr};
  Ipp8u* nowhere[3] = {nullptr, nullptr, nullptr};
  const IppiSize size[3] = {{64, 16}, {32, 8}, {32, 8}};
  const int step[3] = {64, 32, 32};
  const IppiRect region[3] = {{0, 0, 64, 16}, {0, 0, 32, 8}, {0, 0, 32, 8}};
  EXPECT_EQ(
      ippiResizeYUV420_8u_P3R(none, size, step, region, nowhere, step, size, 0.5, 0.5, mediakit::kLinear, context),
      ippStsNullPtrErr);
}

}  // namespace
