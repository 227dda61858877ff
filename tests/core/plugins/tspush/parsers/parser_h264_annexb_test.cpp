#include <gtest/gtest.h>

#include "core/plugins/tspush/parsers/annexb_nalu_modifier.h"
#include "support/parsers/byte_join.h"
#include "support/parsers/h264_test_stream.h"

namespace parsertest {
namespace {

constexpr LONG kBufferSize = 0xF00000;
// A delimiter with the primary_pic_type byte for I, P or B pictures.
Bytes Delimiter(BYTE picType) { return {0x00, 0x00, 0x00, 0x01, 0x09, picType}; }
const Bytes kIDelimiter = Delimiter(0x10);
const Bytes kPDelimiter = Delimiter(0x30);
const Bytes kBDelimiter = Delimiter(0x50);

// The NAL units behind 3-byte start codes.
Bytes ShortStartCodes(std::initializer_list<Bytes> nals) {
  Bytes out;
  for (const Bytes& nal : nals) {
    out.insert(out.end(), {0x00, 0x00, 0x01});
    out.insert(out.end(), nal.begin(), nal.end());
  }
  return out;
}

class ParserH264AnnexBTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(parser_.Init(kBufferSize, true)); }

  std::vector<Unit> Run(const Bytes& stream) {
    FeedInRandomChunks(parser_, stream, 50, random_);
    return Drain(parser_, true);
  }

  CParserH264AnnexB parser_;
  std::mt19937 random_{5};
  const Bytes sps_ = MakeSps();
  const Bytes pps_ = MakePps();
  const Bytes sei_ = MakeNal(6, 12);
  const Bytes aud_ = {0x09, 0xF0};
  const Bytes idr_ = MakeSlice({});
  const Bytes idrSecond_ = MakeSlice({.firstMb = 150});
  const Bytes p_ = MakeSlice({.nalType = 1, .sliceType = 0, .frameNum = 1, .pocLsb = 2});
};

// Without delimiters a unit is its picture's NAL units as they came, parameter
// sets and SEI in front of the first picture included; 3-byte start codes
// become 4-byte ones and no unit is a configuration unit.
TEST_F(ParserH264AnnexBTest, UnitsArePicturesWithEveryNalUnit) {
  const auto units = Run(ShortStartCodes({sps_, pps_, sei_, idr_, idrSecond_, sei_, p_}));
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].bytes, AnnexB({sps_, pps_, sei_, idr_, idrSecond_}));
  EXPECT_EQ(units[0].frame_type, BS::kFrameSync);
  EXPECT_EQ(units[1].bytes, AnnexB({sei_, p_}));
  EXPECT_EQ(units[1].frame_type, BS::kFrameP);
  for (const Unit& unit : units) EXPECT_EQ(unit.marker, 0);
}

// A unit that starts with an SPS or a slice gets a delimiter in front; one
// that already starts with a delimiter gets no second one.
TEST_F(ParserH264AnnexBTest, DelimitersGoOnlyWhereNoneIs) {
  parser_.SetInsertAccessUnitDelimiter(true);
  const auto units = Run(AnnexB({sps_, pps_, idr_, p_, aud_, p_}));
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[0].bytes, Cat({kIDelimiter, AnnexB({sps_, pps_, idr_})}));
  EXPECT_EQ(units[1].bytes, Cat({kPDelimiter, AnnexB({p_})}));
  EXPECT_EQ(units[2].bytes, AnnexB({aud_, p_}));
}

// primary_pic_type is the first whose slice types cover every slice of the
// picture: I alone 0, with P 1, with B 2.
TEST_F(ParserH264AnnexBTest, DelimiterNamesTheSliceTypesOfThePicture) {
  parser_.SetInsertAccessUnitDelimiter(true);
  const Bytes b = MakeSlice({.nalType = 1, .nalRefIdc = 0, .sliceType = 1, .frameNum = 2, .pocLsb = 1});
  const Bytes iHalf = MakeSlice({.nalType = 1, .sliceType = 2, .frameNum = 2, .pocLsb = 6});
  const Bytes pHalf = MakeSlice({.nalType = 1, .sliceType = 0, .firstMb = 150, .frameNum = 2, .pocLsb = 6});
  const auto units = Run(AnnexB({sps_, pps_, idr_, p_, b, iHalf, pHalf, p_}));
  ASSERT_GE(units.size(), 4u);
  const Bytes expected[] = {kIDelimiter, kPDelimiter, kBDelimiter, Delimiter(0x30)};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Bytes(units[i].bytes.begin(), units[i].bytes.begin() + 6), expected[i]) << i;
}

TEST_F(ParserH264AnnexBTest, ResetSwitchesDelimitersOff) {
  parser_.SetInsertAccessUnitDelimiter(true);
  EXPECT_TRUE(parser_.GetModifier().GetInsertAccessUnitDelimiter());
  parser_.Reset(0);
  EXPECT_FALSE(parser_.GetModifier().GetInsertAccessUnitDelimiter());
  const auto units = Run(AnnexB({sps_, pps_, idr_, p_}));
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].bytes, AnnexB({sps_, pps_, idr_}));
}

// An encoder's stream with B pictures, one chunk per picture with its
// presentation time, as a capture pin delivers it: one unit per frame with
// rising decode times, and the units written one after the other decode to
// the same pictures as the source.
TEST(ParserH264AnnexBEncodedTest, StreamWithBPicturesDecodesUnchanged) {
  orvatest::TempDir dir("annexb");
  const auto source = MakeH264Units(dir, "bframes", "-bf 3 -g 25 -preset fast");
  const auto sourceFile = dir / "source.h264";
  WriteFileBytes(sourceFile, Concatenate(source));
  for (const bool delimiters : {false, true}) {
    SCOPED_TRACE(delimiters ? "with delimiters" : "without delimiters");
    CParserH264AnnexB parser;
    ASSERT_TRUE(parser.Init(kBufferSize, true));
    parser.SetInsertAccessUnitDelimiter(delimiters);
    for (const SourceUnit& unit : source) Feed(parser, unit.bytes.data(), unit.bytes.size(), unit.pts);
    const auto units = Drain(parser, true);
    ASSERT_EQ(units.size(), source.size());
    Bytes written;
    int bPictures = 0;
    for (size_t i = 0; i < units.size(); ++i) {
      SCOPED_TRACE(i);
      if (i > 0) {
        EXPECT_GT(units[i].dts, units[i - 1].dts);
      }
      EXPECT_LE(units[i].dts, units[i].pts);
      EXPECT_EQ(units[i].pts, source[i].pts);
      const Bytes delimiter = units[i].frame_type == BS::kFrameSync ? kIDelimiter
                              : units[i].frame_type == BS::kFrameP  ? kPDelimiter
                                                                    : kBDelimiter;
      EXPECT_EQ(Bytes(units[i].bytes.begin(), units[i].bytes.begin() + 6) == delimiter, delimiters);
      bPictures += units[i].frame_type == BS::kFrameB ? 1 : 0;
      written.insert(written.end(), units[i].bytes.begin(), units[i].bytes.end());
    }
    EXPECT_GT(bPictures, 0);
    const auto writtenFile = dir / "written.h264";
    WriteFileBytes(writtenFile, written);
    EXPECT_EQ(FrameMd5(writtenFile, "v"), FrameMd5(sourceFile, "v"));
  }
}

}  // namespace
}  // namespace parsertest
