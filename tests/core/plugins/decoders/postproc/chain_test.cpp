// The chain's choice and order of places: copies, the YV12 relabelling,
// deinterlacing (method by height, before or after the conversion of packed
// pictures), two-step conversions, narrowing, mirroring into a copy, odd
// sizes, crops and a closed chain; and the deinterlacer's checks.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/plugins/decoders/postproc/deinterlacing.h"
#include "core/plugins/decoders/postproc/image_processing_settings.h"
#include "core/plugins/decoders/postproc/video_processing.h"
#include "mediakit/deinterlace.h"
#include "picture_fixture.h"
#include "winbase/registry.h"

namespace {

using chaintest::Line;
using chaintest::MakePicture;
using chaintest::RawBytes;

// Column 0 holds exactly 40 on even luma lines and 200 on odd ones, since x % 7 is 0 there; the
// deinterlacing checks compute with these two values. The chroma planes are flat at 120 and 140.
int Stripes(int plane, int x, int y) { return plane == 0 ? (y % 2 ? 200 : 40) + x % 7 : 100 + 20 * plane; }
int Flat(int plane, int, int) { return plane == 0 ? 120 : 90 + 40 * plane; }

// One chain serves a whole test: Run initialises it again on each call, so a test can send several
// pictures through with different methods. Tests that need a crop, a closed chain or a wrong
// argument call chain_ directly.
class ChainTest : public ::testing::Test {
 protected:
  void SetUp() override { UMC::ForgetImageProcessingSettingsForTesting(); }
  void TearDown() override { UMC::ForgetImageProcessingSettingsForTesting(); }

  UMC::Status Run(UMC::VideoData& in, UMC::VideoData& out, int method = UMC::DEINTERLACING_NONE,
                  int interpolation = 2) {
    UMC::VideoProcessingParams params;
    params.m_DeinterlacingMethod = method;
    params.m_lInterpolation = interpolation;
    EXPECT_EQ(chain_.Init(&params), UMC::UMC_OK);
    return chain_.GetFrame(&in, &out);
  }

  UMC::VideoProcessing chain_;
};

TEST_F(ChainTest, SameFormatAndSizeCopiesEveryPlaneAndSetsTheDataSizes) {
  UMC::VideoData in, out;
  MakePicture(in, 8, 4, UMC::YUV420, Stripes);
  // The whole buffer is declared as data, so the zero read back afterwards shows that the call
  // consumed the input.
  in.SetDataSize(in.GetBufferSize());
  in.SetFrameType(UMC::P_PICTURE);
  in.SetTime(1.5, 1.54);
  MakePicture(out, 8, 4, UMC::YUV420, [](int, int, int) { return 0; });
  ASSERT_EQ(Run(in, out), UMC::UMC_OK);
  EXPECT_EQ(RawBytes(out), RawBytes(in));
  EXPECT_EQ(in.GetDataSize(), 0u);
  EXPECT_EQ(out.GetDataSize(), out.GetMappedSize());
  EXPECT_EQ(out.GetFrameType(), UMC::P_PICTURE);
  EXPECT_DOUBLE_EQ(out.GetStartTime(), 1.5);
}

TEST_F(ChainTest, Yv12AndYuv420DifferOnlyInPlaneOrder) {
  UMC::VideoData in, out;
  // Each plane has its own constant value, so swapped chroma planes show up in a single sample.
  MakePicture(in, 16, 8, UMC::YUV420, [](int plane, int, int) { return plane == 1 ? 50 : plane == 2 ? 200 : 120; });
  MakePicture(out, 16, 8, UMC::YV12, [](int, int, int) { return 0; });
  ASSERT_EQ(Run(in, out), UMC::UMC_OK);
  EXPECT_EQ(Line(out, 1, 0)[0], 200);  // YV12's second plane is V
  EXPECT_EQ(Line(out, 2, 0)[0], 50);

  // At another size the resizer writes through the relabelled output: no conversion pass.
  MakePicture(out, 8, 4, UMC::YV12, [](int, int, int) { return 0; });
  ASSERT_EQ(Run(in, out), UMC::UMC_OK);
  EXPECT_EQ(Line(out, 1, 1)[3], 200);
  EXPECT_EQ(Line(out, 2, 1)[3], 50);
}

// All three cases ask for the triangle filter, so the differences come from the height and the
// picture structure alone. A height of 288 gets line doubling, 576 gets the requested filter, and
// a progressive picture of 576 lines is copied byte for byte.
TEST_F(ChainTest, LowPicturesAreLineDoubledWhateverTheMethodAndProgressiveOnesNeverDeinterlaced) {
  struct Case {
    int height;
    UMC::PictureStructure structure;
    bool doubled;
    bool triangle;
  };
  for (const Case& c : {Case{288, UMC::PS_TOP_FIELD_FIRST, true, false},
                        Case{576, UMC::PS_TOP_FIELD_FIRST, false, true}, Case{576, UMC::PS_FRAME, false, false}}) {
    UMC::VideoData in, out;
    MakePicture(in, 16, c.height, UMC::YUV420, Stripes);
    in.SetPictureStructure(c.structure);
    MakePicture(out, 16, c.height, UMC::YUV420, [](int, int, int) { return 0; });
    ASSERT_EQ(Run(in, out, UMC::DEINTERLACING_TRIANGLE), UMC::UMC_OK);
    const int y1 = Line(out, 0, 1)[0];
    if (c.doubled) EXPECT_EQ(y1, Line(in, 0, 0)[0]) << c.height;
    if (c.triangle) EXPECT_EQ(y1, ((40 + 40) * 64 + 200 * 128) >> 8) << c.height;
    if (!c.doubled && !c.triangle) EXPECT_EQ(RawBytes(out), RawBytes(in));
    // For planar pictures the output reports the source's structure even after deinterlacing; the
    // packed pictures of the next test differ in this.
    EXPECT_EQ(out.GetPictureStructure(), c.structure);
  }
}

// The reported structure is what separates the two orders here: with the triangle filter the
// output comes back as a progressive frame, while after line doubling it still carries the
// source's top-field-first.
TEST_F(ChainTest, PackedPicturesAreConvertedBeforeAFilterAndDoubledBeforeTheConversion) {
  for (int method : {UMC::DEINTERLACING_TRIANGLE, UMC::DEINTERLACING_DUPLICATE}) {
    UMC::VideoData in, out;
    MakePicture(in, 16, 576, UMC::YUY2, [](int, int x, int y) { return x % 2 ? 128 : (y % 2 ? 200 : 40); });
    in.SetPictureStructure(UMC::PS_TOP_FIELD_FIRST);
    MakePicture(out, 16, 576, UMC::YUV420, [](int, int, int) { return 0; });
    ASSERT_EQ(Run(in, out, method), UMC::UMC_OK);
    if (method == UMC::DEINTERLACING_TRIANGLE) {
      EXPECT_EQ(out.GetPictureStructure(), UMC::PS_FRAME);
      EXPECT_EQ(Line(out, 0, 1)[0], ((40 + 40) * 64 + 200 * 128) >> 8);
    } else {
      EXPECT_EQ(out.GetPictureStructure(), UMC::PS_TOP_FIELD_FIRST);
      EXPECT_EQ(Line(out, 0, 1)[0], 40);
    }
  }
}

TEST_F(ChainTest, PairsWithoutAConversionGoThroughAnIntermediateFormatOrFail) {
  UMC::VideoData in, out;
  // Pixel 0 is a mid grey: 0x7BEF has 15 of 31 in red and blue and 31 of 63 in green, about 123 of
  // 255. Adding x raises only blue, from 15 to 30 across the 16 pixels, so no carry reaches green.
  // The check below allows 3 for the rounding of two conversions.
  MakePicture(in, 16, 8, UMC::RGB565, [](int, int x, int) { return 0x7BEF + x; });
  MakePicture(out, 16, 8, UMC::YUV422, [](int, int, int) { return 0; });
  EXPECT_EQ(Run(in, out), UMC::UMC_OK);  // through YUV420
  EXPECT_NEAR(Line(out, 0, 0)[0], 123, 3);

  UMC::VideoData rgb444;
  MakePicture(rgb444, 16, 8, UMC::RGB444, [](int, int, int) { return 0x777; });
  MakePicture(out, 16, 8, UMC::YUV420, [](int, int, int) { return 0; });
  // RGB444 is refused even when the target is YUV420, the format that served as the step in
  // between above.
  EXPECT_EQ(Run(rgb444, out), UMC::UMC_ERR_NOT_IMPLEMENTED);
}

TEST_F(ChainTest, OnlyTheEncoderBuildConvertsRgbToYuv422Directly) {
  // Blue and red lines in turn: 4:2:2 keeps each line's chroma, a pass through 4:2:0 blends them.
  UMC::VideoData in, out;
  // x counts bytes, which lie in the order blue, green, red, unused. Even lines set byte 0 and
  // become blue, odd lines set byte 2 and become red.
  MakePicture(in, 16, 8, UMC::RGB32, [](int, int x, int y) { return x % 4 == (y % 2 ? 2 : 0) ? 200 : 0; });
  MakePicture(out, 16, 8, UMC::YUV422, [](int, int, int) { return 0; });
  UMC::VideoProcessing encoderChain(true);
  UMC::VideoProcessingParams params;
  encoderChain.Init(&params);
  ASSERT_EQ(encoderChain.GetFrame(&in, &out), UMC::UMC_OK);
  EXPECT_GT(Line(out, 1, 2)[3] - Line(out, 1, 3)[3], 100);  // U of a blue line above a red one
  ASSERT_EQ(Run(in, out), UMC::UMC_OK);                     // the decoder build: through YUV420
  EXPECT_LT(std::abs(Line(out, 1, 2)[3] - Line(out, 1, 3)[3]), 10);
}

TEST_F(ChainTest, DeepFourTwoTwoSamplesAreNarrowedBeforeTheConversion) {
  UMC::VideoData in, out;
  // Ten-bit samples lose their two low bits: 1023 >> 2 is 255 and 512 >> 2 is 128. These appear as
  // the first luma byte and the first U byte of the YUY2 line.
  MakePicture(
      in, 8, 4, UMC::YUV422, [](int plane, int, int) { return plane == 0 ? 1023 : 512; }, 10);
  MakePicture(out, 8, 4, UMC::YUY2, [](int, int, int) { return 0; });
  ASSERT_EQ(Run(in, out), UMC::UMC_OK);
  EXPECT_EQ(Line(out, 0, 0)[0], 255);
  EXPECT_EQ(Line(out, 0, 0)[1], 128);
}

TEST_F(ChainTest, MirrorImageTurnsRgb32SourcesInACopyAndLeavesTheInputAlone) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Orvantis\\ImageProcessing", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD leftRight = 1;
  // The value has to be in place before Run. With 1 the picture is turned left to right, so the
  // dark half ends up on the right.
  RegSetValueExA(key, "MirrorImage", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&leftRight), sizeof leftRight);
  RegCloseKey(key);
  UMC::VideoData in, out;
  // x counts bytes here, so 32 is the middle of a line of 16 pixels with 4 bytes each.
  MakePicture(in, 16, 8, UMC::RGB32, [](int, int x, int) { return x < 32 ? 20 : 230; });  // dark left half
  const std::vector<uint8_t> original = RawBytes(in);
  MakePicture(out, 16, 8, UMC::YUV420, [](int, int, int) { return 0; });
  ASSERT_EQ(Run(in, out), UMC::UMC_OK);
  EXPECT_GT(Line(out, 0, 0)[0], Line(out, 0, 0)[15]);  // bright on the left now
  EXPECT_EQ(RawBytes(in), original);

  UMC::VideoData copy;
  MakePicture(copy, 16, 8, UMC::RGB32, [](int, int, int) { return 0; });
  ASSERT_EQ(Run(in, copy), UMC::UMC_OK);
  EXPECT_EQ(RawBytes(copy), original);  // a copy is never mirrored
}

// With both sizes odd, the last column and the last line have no neighbour to share their chroma
// with. The test therefore looks at the bottom right pixel; the output starts filled with 9, so a
// pixel that was not written would show.
TEST_F(ChainTest, OddSizesAreConverted) {
  UMC::VideoData in, out;
  MakePicture(in, 719, 575, UMC::YUV420, Flat);
  MakePicture(out, 719, 575, UMC::RGB32, [](int, int, int) { return 9; });
  ASSERT_EQ(Run(in, out), UMC::UMC_OK);
  const std::vector<int> line = Line(out, 0, 574);
  EXPECT_EQ(line[4 * 718 + 3], 0);  // the fourth byte
  EXPECT_NE(line[4 * 718], 9);
}

TEST_F(ChainTest, ACropReadsTheRectangleAndABadOneTheWholePicture) {
  UMC::VideoData in, out;
  // Luma encodes its own position: the sample at x = 4, y = 2 is 10 * 2 + 4 = 24, so the first
  // output sample reveals where reading began.
  MakePicture(in, 16, 8, UMC::YUV420, [](int plane, int x, int y) { return plane == 0 ? 10 * y + x : 128; });
  MakePicture(out, 8, 4, UMC::YUV420, [](int, int, int) { return 0; });
  UMC::VideoProcessingParams params;
  // The rectangle runs from (4, 2) up to but not including (12, 6), which makes 8x4, exactly the
  // output's size.
  params.m_SrcCropRect = {4, 2, 12, 6};
  ASSERT_EQ(chain_.Init(&params), UMC::UMC_OK);
  ASSERT_EQ(chain_.GetFrame(&in, &out), UMC::UMC_OK);
  EXPECT_EQ(Line(out, 0, 0)[0], 24);  // no resize: the rectangle is the output's size

  // The right edge of 40 exceeds the width of 16. Init and GetFrame still succeed, so a caller
  // learns of the ignored rectangle only from the pixels: reading starts at the top left corner,
  // where luma begins at 0.
  params.m_SrcCropRect = {4, 2, 40, 6};  // beyond the picture: uncropped, so resized
  ASSERT_EQ(chain_.Init(&params), UMC::UMC_OK);
  ASSERT_EQ(chain_.GetFrame(&in, &out), UMC::UMC_OK);
  EXPECT_NE(Line(out, 0, 0)[0], 24);
}

// The status does not tell that nothing was drawn: the call returns UMC_OK, and the data size and
// the time are set as for a converted picture. Only the untouched fill value of 7 shows it.
TEST_F(ChainTest, AClosedChainWritesNoPixelsButCompletesTheCall) {
  UMC::VideoData in, out;
  MakePicture(in, 8, 4, UMC::YUV420, Flat);
  in.SetTime(2.0);
  MakePicture(out, 8, 4, UMC::RGB24, [](int, int, int) { return 7; });
  chain_.Close();
  ASSERT_EQ(chain_.GetFrame(&in, &out), UMC::UMC_OK);
  EXPECT_EQ(Line(out, 0, 0)[0], 7);
  EXPECT_EQ(out.GetDataSize(), out.GetMappedSize());
  EXPECT_DOUBLE_EQ(out.GetStartTime(), 2.0);
}

// No Init comes before these calls, so the refusals do not depend on an initialised chain. An
// object of the wrong class gets the same answer as a null pointer.
TEST_F(ChainTest, WrongArgumentsAndEmptySourcesAreRefused) {
  UMC::VideoData out;
  MakePicture(out, 8, 4, UMC::YUV420, Flat);
  UMC::MediaData notAPicture;
  EXPECT_EQ(chain_.GetFrame(&notAPicture, &out), UMC::UMC_ERR_NULL_PTR);
  UMC::VideoData empty;
  // Init without Alloc describes a picture that has no buffer, which is reported as missing data
  // and not as a bad argument.
  empty.Init(8, 4, UMC::YUV420);
  EXPECT_EQ(chain_.GetFrame(&empty, &out), UMC::UMC_ERR_NOT_ENOUGH_DATA);
  UMC::BaseCodecParams wrong;
  EXPECT_EQ(chain_.Init(&wrong), UMC::UMC_ERR_NULL_PTR);
}

// The stage works between pictures of one format and one size. The first pair differs only in
// format and the second only in height, so each condition is tested by itself.
TEST(DeinterlacingStageTest, MismatchedPicturesAreRefused) {
  UMC::Deinterlacing stage;
  UMC::VideoData a, b;
  MakePicture(a, 8, 4, UMC::YUV420, Flat);
  MakePicture(b, 8, 4, UMC::YUY2, Flat);
  EXPECT_EQ(stage.GetFrame(&a, &b), UMC::UMC_ERR_INVALID_PARAMS);
  MakePicture(b, 8, 6, UMC::YUV420, Flat);
  EXPECT_EQ(stage.GetFrame(&a, &b), UMC::UMC_ERR_INVALID_PARAMS);
  EXPECT_EQ(stage.GetFrame(&a, nullptr), UMC::UMC_ERR_NULL_PTR);
  stage.SelectMethod(UMC::DEINTERLACING_MEDIAN_THRESHOLD);
  EXPECT_EQ(stage.Method(), UMC::DEINTERLACING_MEDIAN_THRESHOLD);
}

TEST(ProcessorTypeTest, ForcedTypesSelectTheirCodePathsAndOthersSse) {
  EXPECT_EQ(UMC::InitProcessorType(4), 0x41);
  EXPECT_EQ(UMC::InitProcessorType(10), 0x40);
  EXPECT_EQ(UMC::InitProcessorType(-1), 0x40);
  // Type 0 is checked against a lower bound instead of one value; it must not end at the 0x40 that
  // 10 and -1 give.
  EXPECT_GE(UMC::InitProcessorType(0), 0x41);
}

}  // namespace
