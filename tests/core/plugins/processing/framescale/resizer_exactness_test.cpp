// Every path of the resizer against ffmpeg's scale filter (with crop for
// the capture region and the cropping mode, and the padded mode's picture
// rows) on the same testsrc2 frame: planar inputs into each planar and
// packed output, the packed formats into themselves, RGB24 bottom-up; the
// frames in buffers of exactly their sizes that end at unmapped pages.
// Luma at 35 dB and chroma at 30 dB or better.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/plugins/processing/framescale/resize_filter.h"
#include "resizer_fixture.h"
#include "strmbase/mediasample.h"
#include "support/guarded_buffer.h"
#include "support/image_compare.h"
#include "support/temp_dir.h"

namespace framescaletest {
namespace {

using orvatest::RawFormat;
using orvatest::RawImage;

// The source format names the raw file that the input is made from, and the reference format names
// the file that the output is measured against. They differ from the pin subtypes where two
// subtypes share a layout or differ only in plane order.
struct Path {
  std::string name;
  GUID in;
  RawFormat source;  // the testsrc2 frame it is made from
  GUID out;
  RawFormat format;     // of our output
  RawFormat reference;  // of ffmpeg's
};

// Each planar input into each planar and packed output; the packed formats
// and RGB24 into themselves.
std::vector<Path> Paths() {
  struct Side {
    const char* name;
    GUID subtype;
    RawFormat format;
  };
  // IYUV has the same memory layout as I420, so both read the output as I420. YV12 keeps a format
  // of its own because its V plane comes first.
  const Side planar[] = {{"YV12", MEDIASUBTYPE_YV12, RawFormat::kYv12},
                         {"I420", MEDIASUBTYPE_I420, RawFormat::kI420},
                         {"IYUV", MEDIASUBTYPE_IYUV, RawFormat::kI420}};
  const Side packed[] = {{"YUY2", MEDIASUBTYPE_YUY2, RawFormat::kYuy2},
                         {"UYVY", MEDIASUBTYPE_UYVY, RawFormat::kUyvy},
                         {"HDYC", MEDIASUBTYPE_HDYC, RawFormat::kUyvy}};
  // The loops give 3 x (3 + 3) = 18 planar paths, then 3 packed ones and RGB24, 22 in all.
  std::vector<Path> paths;
  for (const Side& in : planar) {
    for (const Side& out : planar) {
      // The reference is I420 even for a YV12 output, so the planar outputs share one ffmpeg file
      // per interpolation. The comparison is told both formats and can match the planes.
      paths.push_back({std::string(in.name) + " into " + out.name, in.subtype, RawFormat::kI420, out.subtype,
                       out.format, RawFormat::kI420});
    }
    for (const Side& out : packed) {
      // UYVY and HDYC outputs have the same format here and so read the same reference file.
      paths.push_back({std::string(in.name) + " into " + out.name, in.subtype, RawFormat::kI420, out.subtype,
                       out.format, out.format});
    }
  }
  for (const Side& side : packed) {
    paths.push_back({side.name, side.subtype, side.format, side.subtype, side.format, side.format});
  }
  paths.push_back({"RGB24 bottom-up", MEDIASUBTYPE_RGB24, RawFormat::kBgr24, MEDIASUBTYPE_RGB24, RawFormat::kBgr24,
                   RawFormat::kBgr24});
  return paths;
}

// Each source format used in Paths has to be listed here, because SetUp writes raw frames and
// references for these formats only.
constexpr RawFormat kSources[] = {RawFormat::kI420, RawFormat::kYuy2, RawFormat::kUyvy, RawFormat::kBgr24};

// One geometry with the settings that make the resizer and ffmpeg produce the same picture. The
// scaled width has to equal the output width, because RowsOf cuts away rows but not columns.
struct Scenario {
  const char* name;
  int inWidth, inHeight, outWidth, outHeight;
  int mode;
  int regionLeft, regionTop;
  std::vector<int> interpolations;
  // ffmpeg's filters ahead of the scale (crop), the scaled size, and the
  // rows of our output that hold the picture (the padded mode's).
  std::string crop;
  int scaledWidth, scaledHeight;
  // For a planar output this has to be even, since RowsOf halves it for the chroma planes: luma
  // row 60 is chroma row 30.
  int firstRow;
};

// Translates the resizer's interpolation number into the swscale flag of the same kind of filter.
// The value 2 reaches the default, as would an unlisted number.
const char* SwscaleFlags(int interpolation) {
  switch (interpolation) {
    case 1: return "neighbor";
    case 4: return "bicubic";
    case 8: return "area";
    default: return "bilinear";
  }
}

// The last two rows follow from the aspect ratio. Padded, 1280x720 at width 640 is 360 rows high,
// which leaves (480 - 360) / 2 = 60 rows above it. Cropped, a square output takes 720x720 of the
// input, starting at column (1280 - 720) / 2 = 280.
const Scenario kScenarios[] = {
    {"Stretch1080pTo720p", 1920, 1080, 1280, 720, 0, 0, 0, {1, 2, 4, 8}, "", 1280, 720, 0},
    {"Stretch720pTo360p", 1280, 720, 640, 360, 0, 0, 0, {1, 2, 4, 8}, "", 640, 360, 0},
    {"Stretch480pTo720p", 640, 480, 1280, 720, 0, 0, 0, {1, 2, 4, 8}, "", 1280, 720, 0},
    {"CropRegion", 1280, 720, 640, 480, 1, 100, 50, {2}, "crop=640:480:100:50,", 640, 480, 0},
    {"KeepAspectPadded", 1280, 720, 640, 480, 2, 0, 0, {2}, "", 640, 360, 60},
    {"KeepAspectCropped", 1280, 720, 640, 640, 3, 0, 0, {2}, "crop=720:720:280:0,", 640, 640, 0},
};

std::size_t RawBytes(RawFormat format, int width, int height) { return orvatest::FrameBytes(format, width, height); }

// Rows [first, first + rows) of a frame as a frame of its own.
std::vector<BYTE> RowsOf(const std::vector<BYTE>& frame, RawFormat format, int width, int height, int first, int rows) {
  if (first == 0 && rows == height) return frame;
  std::vector<BYTE> part;
  // Appends whole rows of one plane, which starts at the offset, so the calls have to come in the
  // plane order of the frame.
  const auto take = [&](std::size_t offset, std::size_t rowBytes, int from, int count) {
    part.insert(part.end(), frame.begin() + offset + rowBytes * from,
                frame.begin() + offset + rowBytes * (from + count));
  };
  if (format == RawFormat::kI420 || format == RawFormat::kYv12) {
    // For rows 60 to 419 of a 640x480 frame, luma is 307200 bytes, and the chroma planes start at
    // 307200 and 384000. Each gives 180 rows of 320 bytes from its row 30, and the result is
    // 345600 bytes, a whole 640x360 frame.
    const std::size_t luma = static_cast<std::size_t>(width) * height;
    take(0, width, first, rows);
    take(luma, width / 2, first / 2, rows / 2);
    take(luma + luma / 4, width / 2, first / 2, rows / 2);
  } else {
    // Packed and RGB formats have a single plane, so the size of a frame one row high is the row's
    // length.
    take(0, RawBytes(format, width, 1), first, rows);
  }
  return part;
}

// SetUp writes the source frames and all of ffmpeg's results into the temporary directory, and the
// test body then only reads them. The file names are the sole link between the two, so both go
// through Source and Reference.
class ResizerExactnessTest : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    const Scenario& s = GetParam();
    // One run writes the same generated picture in each source format. ffmpeg applies output
    // options to the next file named, so they are repeated ahead of every path.
    std::string sources =
        "-f lavfi -i testsrc2=size=" + std::to_string(s.inWidth) + "x" + std::to_string(s.inHeight) + ":rate=1";
    for (const RawFormat format : kSources) {
      sources += std::string(" -frames:v 1 -pix_fmt ") + orvatest::FfmpegPixFmt(format) + " -f rawvideo '" +
                 Source(format).string() + "'";
    }
    ASSERT_TRUE(orvatest::RunFfmpeg(sources));
    for (const RawFormat format : kSources) {
      // The references are scaled from the raw file and not from testsrc2 again, so ffmpeg and the
      // resizer start from the same bytes.
      std::string scaled = orvatest::RawInput(format, s.inWidth, s.inHeight, Source(format));
      for (const int interpolation : s.interpolations) {
        for (const RawFormat out : OutputsOf(format)) {
          // The crop text ends in its own comma and may be empty, so it can stand directly ahead
          // of the scale. RGB is flipped after scaling, because the resizer's output is compared
          // in its bottom-up memory order.
          scaled += " -vf " + s.crop + "scale=" + std::to_string(s.scaledWidth) + ":" + std::to_string(s.scaledHeight) +
                    ":flags=" + SwscaleFlags(interpolation) + (format == RawFormat::kBgr24 ? ",vflip" : "") +
                    " -pix_fmt " + orvatest::FfmpegPixFmt(out) + " -f rawvideo '" +
                    Reference(format, out, interpolation).string() + "'";
        }
      }
      ASSERT_TRUE(orvatest::RunFfmpeg(scaled));
    }
  }

  // Has to cover each reference format that Paths pairs with the source, or the test would look
  // for a file that was not written.
  static std::vector<RawFormat> OutputsOf(RawFormat source) {
    if (source == RawFormat::kI420) return {RawFormat::kI420, RawFormat::kYuy2, RawFormat::kUyvy};
    return {source};
  }
  std::filesystem::path Source(RawFormat format) const {
    return dir_ / (std::string(orvatest::FfmpegPixFmt(format)) + ".raw");
  }
  // Source, output and interpolation are all part of the name, so no result of a scenario
  // overwrites another.
  std::filesystem::path Reference(RawFormat source, RawFormat out, int interpolation) const {
    return dir_ / (std::string(orvatest::FfmpegPixFmt(source)) + "-" + orvatest::FfmpegPixFmt(out) + "-" +
                   std::to_string(interpolation) + ".raw");
  }

  // The input frame as the resizer takes it.
  std::vector<BYTE> InputFrame(const Path& path) const {
    const Scenario& s = GetParam();
    std::vector<BYTE> frame = orvatest::ReadBytes(Source(path.source));
    // The file is I420, with U first, while YV12 wants V first.
    if (path.in == MEDIASUBTYPE_YV12) orvatest::ExchangeChromaPlanes(frame, s.inWidth, s.inHeight);
    // Rows of 3 x width bytes need no padding here, since the scenarios' widths are multiples of
    // 4.
    if (path.in == MEDIASUBTYPE_RGB24) frame = orvatest::RowsReversed(frame, 3 * s.inWidth);
    return frame;
  }

  orvatest::TempDir dir_{"orva-resizer-exactness"};
};

// The types on the filter's pins and one Transform over buffers of exactly
// the frames' sizes; the output bytes.
HRESULT ScaleOnce(CResizeFilter& filter, const CMediaType& inType, const CMediaType& outType,
                  const std::vector<BYTE>& frame, std::vector<BYTE>* result) {
  // There is no graph to connect the pins, so the types are put on them directly: pin 0 is the
  // input, pin 1 the output.
  if (FAILED(filter.GetPin(0)->SetMediaType(&inType)) || FAILED(filter.GetPin(1)->SetMediaType(&outType))) {
    return E_UNEXPECTED;
  }
  // The buffers are declared ahead of the samples that point into them, and so outlive them.
  orvatest::GuardedBuffer in(frame.size());
  orvatest::GuardedBuffer out(static_cast<std::size_t>(outType.GetSampleSize()));
  std::memcpy(in.data(), frame.data(), frame.size());
  HRESULT hr = S_OK;
  CMediaSample inSample(L"in", nullptr, &hr, in.data(), static_cast<LONG>(in.size()));
  CMediaSample outSample(L"out", nullptr, &hr, out.data(), static_cast<LONG>(out.size()));
  inSample.SetActualDataLength(static_cast<LONG>(in.size()));
  hr = filter.Transform(&inSample, &outSample);
  // Takes the length that the output sample reports, so the caller can check it against the frame
  // size.
  result->assign(out.data(), out.data() + outSample.GetActualDataLength());
  return hr;
}

TEST_P(ResizerExactnessTest, EveryPathMatchesFfmpegsScale) {
  const Scenario& s = GetParam();
  for (const Path& path : Paths()) {
    const std::vector<BYTE> frame = InputFrame(path);
    const CMediaType inType = FrameType(path.in, s.inWidth, s.inHeight);
    const CMediaType outType = FrameType(path.out, s.outWidth, s.outHeight);
    for (const int interpolation : s.interpolations) {
      SCOPED_TRACE(path.name + " interpolation " + std::to_string(interpolation));
      // A new filter for every combination keeps settings and scaling state from carrying over.
      Held<CResizeFilter> filter(new CResizeFilter(nullptr));
      ASSERT_EQ(filter->CheckTransform(&inType, &outType), S_OK);
      filter->SetSize(s.outWidth, s.outHeight, s.mode);
      filter->SetRegionOrigin(s.regionLeft, s.regionTop);
      filter->SetInterpolation(interpolation);
      std::vector<BYTE> got;
      ASSERT_EQ(ScaleOnce(*filter.object, inType, outType, frame, &got), S_OK);
      // RowsOf cuts by offset without checking them, so the size has to be right before it runs.
      ASSERT_EQ(got.size(), RawBytes(path.format, s.outWidth, s.outHeight));
      const std::vector<BYTE> picture = RowsOf(got, path.format, s.outWidth, s.outHeight, s.firstRow, s.scaledHeight);
      const std::vector<BYTE> expected = orvatest::ReadBytes(Reference(path.source, path.reference, interpolation));
      // Compare gets bare pointers, so both pictures have to be of equal size first.
      ASSERT_EQ(picture.size(), expected.size());
      const orvatest::ImagePsnr psnr =
          orvatest::Compare(RawImage{path.format, s.scaledWidth, s.scaledHeight, picture.data()},
                            RawImage{path.reference, s.scaledWidth, s.scaledHeight, expected.data()});
      // These are expectations and not assertions, so one poor combination does not hide the
      // results of the others.
      EXPECT_GE(psnr.luma, 35.0);
      EXPECT_GE(psnr.chroma1, 30.0);
      EXPECT_GE(psnr.chroma2, 30.0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ResizerExactnessTest, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace framescaletest
