// Every conversion of the colour space converter at 1280x720 and 352x288
// against ffmpeg's conversion of the same testsrc2 frame (rawvideo, format
// and vflip filters), the samples in buffers of exactly the frames' sizes
// that end at unmapped pages: byte for byte where the conversion only moves
// bytes, else luma (G) at 38 dB and chroma (B, R) at 30 dB or better. The
// fixture is shown to tell a flipped picture and exchanged chroma apart.
// Also the failures of Transform: short buffers, a pair without a conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "common/log_capture.h"
#include "converter_fixture.h"
#include "core/plugins/processing/pixconvert/colour_converter.h"
#include "strmbase/mediasample.h"
#include "support/guarded_buffer.h"
#include "support/image_compare.h"
#include "support/temp_dir.h"

namespace pixconverttest {
namespace {

using orvatest::RawFormat;
using orvatest::RawImage;

// The bytes handed to the converter start from the file in the reference format, which need not be
// the subtype's own layout: YV12 also starts from the I420 file, and InputFrame exchanges the
// planes or reverses the rows.
struct Input {
  const char* name;
  GUID subtype;
  RawFormat reference;  // the testsrc2 frame ffmpeg converts from
  bool bottomUp;
};

const Input kInputs[] = {
    {"YV12", MEDIASUBTYPE_YV12, RawFormat::kI420, false},
    {"I420", MEDIASUBTYPE_I420, RawFormat::kI420, false},
    {"IYUV", MEDIASUBTYPE_IYUV, RawFormat::kI420, false},
    {"YUY2", MEDIASUBTYPE_YUY2, RawFormat::kYuy2, false},
    {"UYVY", MEDIASUBTYPE_UYVY, RawFormat::kUyvy, false},
    {"RGB32 bottom-up", MEDIASUBTYPE_RGB32, RawFormat::kBgr32, true},
    {"RGB32 top-down", MEDIASUBTYPE_RGB32, RawFormat::kBgr32, false},
};

// The format says how the result is read and which reference file it meets, so ARGB32 shares
// kBgr32 with RGB32. The orientation chooses both the sign of biHeight and the flipped reference.
struct Output {
  const char* name;
  GUID subtype;
  RawFormat format;
  bool bottomUp;
};

const Output kOutputs[] = {
    {"NV12", MEDIASUBTYPE_NV12, RawFormat::kNv12, false},
    {"YV12", MEDIASUBTYPE_YV12, RawFormat::kYv12, false},
    {"YUY2", MEDIASUBTYPE_YUY2, RawFormat::kYuy2, false},
    {"UYVY", MEDIASUBTYPE_UYVY, RawFormat::kUyvy, false},
    {"RGB32 bottom-up", MEDIASUBTYPE_RGB32, RawFormat::kBgr32, true},
    {"RGB32 top-down", MEDIASUBTYPE_RGB32, RawFormat::kBgr32, false},
    {"ARGB32 bottom-up", MEDIASUBTYPE_ARGB32, RawFormat::kBgr32, true},
    {"ARGB32 top-down", MEDIASUBTYPE_ARGB32, RawFormat::kBgr32, false},
    {"RGB24 bottom-up", MEDIASUBTYPE_RGB24, RawFormat::kBgr24, true},
    {"RGB24 top-down", MEDIASUBTYPE_RGB24, RawFormat::kBgr24, false},
};

// The pairs whose conversion only moves bytes (reorders, plane copies,
// dropping or setting the fourth byte, turning rows over).
bool MovesBytesOnly(const Input& in, const Output& out) {
  // YV12 input has the I420 reference too, but YV12 into YV12 is refused before this is asked, so
  // only I420 and IYUV count here.
  const bool planarToYv12 = in.reference == RawFormat::kI420 && out.subtype == MEDIASUBTYPE_YV12;
  const bool packedReorder = (in.subtype == MEDIASUBTYPE_YUY2 && out.subtype == MEDIASUBTYPE_UYVY) ||
                             (in.subtype == MEDIASUBTYPE_UYVY && out.subtype == MEDIASUBTYPE_YUY2);
  // Leaving out the four YUV formats leaves the RGB outputs. RGB32 into RGB32 is refused earlier,
  // so in practice this means ARGB32 and RGB24, in either orientation.
  const bool fromRgb32 = in.subtype == MEDIASUBTYPE_RGB32 && out.format != RawFormat::kNv12 &&
                         out.format != RawFormat::kYv12 && out.format != RawFormat::kYuy2 &&
                         out.format != RawFormat::kUyvy;
  return planarToYv12 || packedReorder || fromRgb32;
}

// Orientation plays no part: bottom-up RGB32 into top-down RGB32 is refused as well, being the
// same subtype. Of the 70 pairs in the tables 9 are refused and 61 converted.
bool Refused(const Input& in, const Output& out) {
  return in.subtype == out.subtype || (in.subtype == MEDIASUBTYPE_UYVY && out.subtype == MEDIASUBTYPE_RGB24);
}

// A positive biHeight means bottom-up rows for RGB and a negative one top-down. YUV frames are
// top-down whatever the sign, so theirs stays positive: at 720 rows top-down RGB32 gives -720 and
// NV12 gives 720.
LONG BiHeight(const GUID& subtype, bool bottomUp, int height) {
  const bool rgb = subtype == MEDIASUBTYPE_RGB32 || subtype == MEDIASUBTYPE_ARGB32 || subtype == MEDIASUBTYPE_RGB24;
  return rgb && !bottomUp ? -height : height;
}

class PixconvertExactnessTest : public ::testing::TestWithParam<std::pair<int, int>> {
 protected:
  // Works in two stages: one ffmpeg run writes the source frames, then one run for each source
  // converts the stored file. Reading the stored file makes ffmpeg and the converter start from
  // the same bytes.
  void SetUp() override {
    width_ = GetParam().first;
    height_ = GetParam().second;
    std::string arguments = "-f lavfi -i testsrc2=size=" + Size() + ":rate=1";
    // The options in each round apply to the output file named after them, so a single command
    // writes all the sources.
    for (const RawFormat format : kReferenceInputs) {
      arguments += std::string(" -frames:v 1 -pix_fmt ") + orvatest::FfmpegPixFmt(format) + " -f rawvideo '" +
                   Source(format).string() + "'";
    }
    ASSERT_TRUE(orvatest::RunFfmpeg(arguments));
    for (const RawFormat format : kReferenceInputs) {
      std::string conversions = orvatest::RawInput(format, width_, height_, Source(format));
      for (const Output& out : kOutputs) {
        if (out.subtype == MEDIASUBTYPE_ARGB32) continue;  // the RGB32 reference serves both
        // With vflip the top row of the picture is written last, as a bottom-up frame lies in
        // memory, so results and references can be compared row by row in memory order. The null
        // filter passes the frame through unchanged.
        conversions += std::string(out.bottomUp ? " -vf vflip" : " -vf null") + " -pix_fmt " +
                       orvatest::FfmpegPixFmt(out.format) + " -f rawvideo '" + Reference(format, out).string() + "'";
      }
      ASSERT_TRUE(orvatest::RunFfmpeg(conversions));
    }
  }

  std::string Size() const { return std::to_string(width_) + "x" + std::to_string(height_); }
  std::filesystem::path Source(RawFormat format) const {
    return dir_ / (std::string(orvatest::FfmpegPixFmt(format)) + ".raw");
  }
  // The name is built from the pixel format and the orientation, not from the subtype. That is how
  // an ARGB32 output finds the file written for RGB32, and why YV12, I420 and IYUV inputs share
  // their references.
  std::filesystem::path Reference(RawFormat from, const Output& out) const {
    return dir_ / (std::string(orvatest::FfmpegPixFmt(from)) + "-to-" + orvatest::FfmpegPixFmt(out.format) +
                   (out.bottomUp ? "-flipped" : "") + ".raw");
  }

  // The input frame as the converter takes it.
  std::vector<BYTE> InputFrame(const Input& in) const {
    std::vector<BYTE> frame = orvatest::ReadBytes(Source(in.reference));
    // The file holds U before V, while YV12 keeps V first.
    if (in.subtype == MEDIASUBTYPE_YV12) orvatest::ExchangeChromaPlanes(frame, width_, height_);
    // Rows of 4 bytes a pixel are right here because RGB32 is the only bottom-up input in the
    // table.
    if (in.bottomUp) frame = orvatest::RowsReversed(frame, 4 * width_);
    return frame;
  }

  // SetUp writes sources and references for these formats only, so a new row in kInputs with
  // another reference format needs an entry here too.
  static constexpr RawFormat kReferenceInputs[] = {RawFormat::kI420, RawFormat::kYuy2, RawFormat::kUyvy,
                                                   RawFormat::kBgr32};
  orvatest::TempDir dir_{"orva-exactness"};
  int width_ = 0;
  int height_ = 0;
};

// Sets the types on the filter's pins and runs one Transform over buffers
// of exactly the frames' sizes (the input sample carrying `attached` when
// given); the output bytes.
HRESULT TransformOnce(CColourConverter& filter, const CMediaType& inType, const CMediaType& outType,
                      const std::vector<BYTE>& frame, std::size_t outBytes, std::vector<BYTE>* result,
                      const CMediaType* attached = nullptr) {
  // The types go straight onto the pins, 0 for input and 1 for output, with no connection made.
  // E_UNEXPECTED is a result none of the tests expects from Transform, so a failed setup cannot
  // pass for one.
  if (FAILED(filter.GetPin(0)->SetMediaType(&inType)) || FAILED(filter.GetPin(1)->SetMediaType(&outType))) {
    return E_UNEXPECTED;
  }
  orvatest::GuardedBuffer in(frame.size());
  orvatest::GuardedBuffer out(outBytes);
  std::memcpy(in.data(), frame.data(), frame.size());
  HRESULT hr = S_OK;
  // The samples only wrap the guarded memory and have no allocator. Being declared after the
  // buffers, they are destroyed before them.
  CMediaSample inSample(L"in", nullptr, &hr, in.data(), static_cast<LONG>(in.size()));
  CMediaSample outSample(L"out", nullptr, &hr, out.data(), static_cast<LONG>(out.size()));
  // A media type on a sample announces a change of format from that sample on.
  if (attached) inSample.SetMediaType(const_cast<CMediaType*>(attached));
  hr = filter.Transform(&inSample, &outSample);
  // Takes as many bytes as the sample reports, so the caller's size comparison also tests the
  // length left on the output sample.
  if (result) result->assign(out.data(), out.data() + outSample.GetActualDataLength());
  return hr;
}

// One filter object serves all pairs in turn, so anything it kept from an earlier pair would spoil
// a later one.
TEST_P(PixconvertExactnessTest, EveryPairMatchesFfmpegsConversion) {
  Held<CColourConverter> filter(new CColourConverter(nullptr));
  for (const Input& in : kInputs) {
    const std::vector<BYTE> frame = InputFrame(in);
    const CMediaType inType = FrameType(in.subtype, width_, BiHeight(in.subtype, in.bottomUp, height_));
    for (const Output& out : kOutputs) {
      SCOPED_TRACE(std::string(in.name) + " into " + out.name + " at " + Size());
      const CMediaType outType = FrameType(out.subtype, width_, BiHeight(out.subtype, out.bottomUp, height_));
      const HRESULT accepted = filter->CheckTransform(&inType, &outType);
      if (Refused(in, out)) {
        EXPECT_EQ(accepted, E_INVALIDARG);
        continue;
      }
      ASSERT_EQ(accepted, S_OK);
      std::vector<BYTE> got;
      ASSERT_EQ(TransformOnce(*filter.object, inType, outType, frame,
                              static_cast<std::size_t>(FrameBytes(out.subtype, width_, height_)), &got),
                S_OK);
      std::vector<BYTE> expected = orvatest::ReadBytes(Reference(in.reference, out));
      ASSERT_EQ(got.size(), expected.size());
      // The reference for YV12 output is stored in I420 order. The two images therefore state
      // different formats, and the comparison pairs their planes by those formats.
      const RawFormat referenceFormat = out.format == RawFormat::kYv12 ? RawFormat::kI420 : out.format;
      const RawImage ours{out.format, width_, height_, got.data()};
      const RawImage theirs{referenceFormat, width_, height_, expected.data()};
      if (MovesBytesOnly(in, out)) {
        EXPECT_TRUE(orvatest::SamePixels(ours, theirs)) << "not byte for byte";
      } else {
        const orvatest::ImagePsnr psnr = orvatest::Compare(ours, theirs);
        // For 8-bit samples 38 dB is a mean squared error of about 10.3, or some 3 levels; 30 dB
        // is about 65, or some 8 levels.
        EXPECT_GE(psnr.luma, 38.0);
        EXPECT_GE(psnr.chroma1, 30.0);
        EXPECT_GE(psnr.chroma2, 30.0);
      }
      if (out.format == RawFormat::kBgr32) {
        // The fourth byte is 0xFF only where RGB32 becomes ARGB32. RGB32 output, and ARGB32 made
        // from a YUV input, must hold 0 there. The loop visits bytes 3, 7, 11 and so on, and
        // reports the pixel's index.
        const BYTE fourth = out.subtype == MEDIASUBTYPE_ARGB32 && in.subtype == MEDIASUBTYPE_RGB32 ? 0xFF : 0;
        for (std::size_t i = 3; i < got.size(); i += 4) ASSERT_EQ(got[i], fourth) << "fourth byte " << i / 4;
      }
    }
  }
}

// The same bytes are compared with themselves under a false label, once as bottom-up and once with
// the chroma planes named the other way round. A worst channel under 20 dB lies well below the 30
// dB floor, so either mistake in the converter would fail the test above.
TEST_P(PixconvertExactnessTest, TheFixtureTellsAFlippedPictureAndExchangedChromaApart) {
  const std::vector<BYTE> frame = orvatest::ReadBytes(Source(RawFormat::kI420));
  const RawImage picture{RawFormat::kI420, width_, height_, frame.data()};
  RawImage flipped = picture;
  flipped.bottomUp = true;
  RawImage exchanged = picture;
  exchanged.format = RawFormat::kYv12;
  // A picture scores its worst channel, as the floors judge it.
  const auto score = [](const orvatest::ImagePsnr& psnr) { return std::min({psnr.luma, psnr.chroma1, psnr.chroma2}); };
  EXPECT_LT(score(orvatest::Compare(picture, flipped)), 20.0);
  EXPECT_LT(score(orvatest::Compare(picture, exchanged)), 20.0);
}

// Both widths are multiples of 4, so RGB24 rows (3840 and 1056 bytes) need no padding and ffmpeg's
// unpadded files have the frame's exact size. The height and width are even, as 4:2:0 requires.
INSTANTIATE_TEST_SUITE_P(Sizes, PixconvertExactnessTest, ::testing::Values(std::pair{1280, 720}, std::pair{352, 288}),
                         [](const auto& info) {
                           return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

TEST(PixconvertTransformTest, ShortBuffersAndPairsWithoutAConversionDeliverNothing) {
  commontest::LogCapture log(9);
  Held<CColourConverter> filter(new CColourConverter(nullptr));
  const CMediaType yuy2 = FrameType(MEDIASUBTYPE_YUY2, 64, 8);
  const CMediaType rgb32 = FrameType(MEDIASUBTYPE_RGB32, 64, 8);
  const std::vector<BYTE> frame(2 * 64 * 8, 128);

  std::vector<BYTE> got;
  EXPECT_EQ(TransformOnce(*filter.object, yuy2, rgb32, frame, 4 * 64 * 8, &got), S_OK);
  // YUY2 is top-down and a positive height makes RGB32 bottom-up, hence the flip. The sizes are 2
  // * 64 * 8 = 1024 and 4 * 64 * 8 = 2048.
  EXPECT_NE(log.Text().find("CColourConverter::Transform: 64x8 16 -> 64x8 32, Flip=1, Buffer 1024/1024 -> "
                            "2048/2048"),
            std::string::npos);
  EXPECT_NE(log.Text().find("CColourConverter::Transform:- ok"), std::string::npos);

  // First the input is one byte short (1023), then the output (2047), the other buffer being full
  // each time, so each check is tested alone. S_FALSE from Transform tells the base class not to
  // deliver the sample.
  EXPECT_EQ(TransformOnce(*filter.object, yuy2, rgb32, std::vector<BYTE>(frame.size() - 1, 128), 4 * 64 * 8, nullptr),
            S_FALSE);
  EXPECT_EQ(TransformOnce(*filter.object, yuy2, rgb32, frame, 4 * 64 * 8 - 1, nullptr), S_FALSE);
  EXPECT_NE(log.Text().find("dropped"), std::string::npos);

  // A type change carried by the sample: the input becomes UYVY, whose RGB24 conversion does not exist.
  const CMediaType uyvy = FrameType(MEDIASUBTYPE_UYVY, 64, 8);
  const CMediaType rgb24 = FrameType(MEDIASUBTYPE_RGB24, 64, 8);
  // The pins hold YUY2 into RGB24, which has a conversion, so the failure shows that the attached
  // type took effect. UYVY also has 2 bytes a pixel, so the frame is long enough and the result is
  // E_FAIL, not the S_FALSE of a short buffer.
  EXPECT_EQ(TransformOnce(*filter.object, yuy2, rgb24, frame, 3 * 64 * 8, nullptr, &uyvy), E_FAIL);
  EXPECT_NE(log.Text().find("CColourConverter::Transform: ERROR convert BGR 1"), std::string::npos);
  // And one into a narrower output.
  EXPECT_EQ(TransformOnce(*filter.object, yuy2, FrameType(MEDIASUBTYPE_RGB32, 32, 8), frame, 4 * 32 * 8, nullptr),
            S_FALSE);
}

}  // namespace
}  // namespace pixconverttest
