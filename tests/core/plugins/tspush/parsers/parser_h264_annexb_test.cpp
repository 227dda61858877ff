#include <gtest/gtest.h>

#include <algorithm>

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

// An IDR picture without parameter sets of its own gets the latest SPS and
// PPS, behind its delimiter (the one it brings or the one put in front).
TEST_F(ParserH264AnnexBTest, IdrPicturesWithoutParameterSetsGetTheLatest) {
  parser_.SetInsertAccessUnitDelimiter(true);
  const auto units = Run(AnnexB({sps_, pps_, idr_, p_, idr_, p_, aud_, idr_}));
  ASSERT_EQ(units.size(), 5u);
  EXPECT_EQ(units[0].bytes, Cat({kIDelimiter, AnnexB({sps_, pps_, idr_})}));
  EXPECT_EQ(units[1].bytes, Cat({kPDelimiter, AnnexB({p_})}));
  EXPECT_EQ(units[2].bytes, Cat({kIDelimiter, AnnexB({sps_, pps_, idr_})}));
  EXPECT_EQ(units[4].bytes, AnnexB({aud_, sps_, pps_, idr_}));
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

// The units the parser gives for an encoder's units, one chunk each with its
// presentation time.
std::vector<Unit> ParseUnits(const std::vector<SourceUnit>& source, bool delimiters) {
  CParserH264AnnexB parser;
  EXPECT_TRUE(parser.Init(kBufferSize, true));
  parser.SetInsertAccessUnitDelimiter(delimiters);
  for (const SourceUnit& unit : source) Feed(parser, unit.bytes.data(), unit.bytes.size(), unit.pts);
  return Drain(parser, true);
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
    const auto units = ParseUnits(source, delimiters);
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

// The nal_unit_types of an Annex B unit, in order.
std::vector<int> NalTypes(const Bytes& unit) {
  std::vector<int> types;
  for (size_t i = 0; i + 3 < unit.size(); ++i) {
    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) types.push_back(unit[i + 3] & 0x1F);
  }
  return types;
}

// The unit without its SPS and PPS (a zero byte of a 4-byte start code stays
// behind the NAL unit before it, as trailing zeros).
Bytes WithoutParameterSets(const Bytes& unit) {
  std::vector<size_t> codes;  // where each 00 00 01 starts
  for (size_t i = 0; i + 3 < unit.size(); ++i) {
    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) codes.push_back(i);
  }
  Bytes kept;
  for (size_t n = 0; n < codes.size(); ++n) {
    const int type = unit[codes[n] + 3] & 0x1F;
    const size_t end = n + 1 < codes.size() ? codes[n + 1] : unit.size();
    if (type != kNalSps && type != kNalPps) kept.insert(kept.end(), unit.begin() + codes[n], unit.begin() + end);
  }
  return kept;
}

bool Holds(const std::vector<int>& types, int type) { return std::find(types.begin(), types.end(), type) != types.end(); }

// A source that gives the parameter sets once (a demuxer that has them out of
// band, an encoder with global headers): a receiver that joins at a later IDR
// picture decodes every picture from there.
TEST(ParserH264AnnexBEncodedTest, AReceiverJoiningAtALaterIdrPictureDecodes) {
  orvatest::TempDir dir("annexb-join");
  auto source = MakeH264Units(dir, "join", "-bf 3 -g 10 -preset fast");
  for (size_t i = 1; i < source.size(); ++i) source[i].bytes = WithoutParameterSets(source[i].bytes);
  const auto units = ParseUnits(source, true);
  ASSERT_EQ(units.size(), source.size());
  size_t idrPictures = 0, joined = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    if (!Holds(NalTypes(units[i].bytes), kNalIdrSlice)) continue;
    EXPECT_TRUE(Holds(NalTypes(units[i].bytes), kNalSps) && Holds(NalTypes(units[i].bytes), kNalPps)) << i;
    if (++idrPictures == 3) joined = i;
  }
  ASSERT_GT(joined, 0u) << "the clip has fewer than three IDR pictures";
  Bytes late;
  for (size_t i = joined; i < units.size(); ++i) late.insert(late.end(), units[i].bytes.begin(), units[i].bytes.end());
  const auto lateFile = dir / "late.h264";
  WriteFileBytes(lateFile, late);
  EXPECT_EQ(FrameMd5(lateFile, "v").size(), units.size() - joined);
}

// Open GOPs: the I pictures after the first are no IDR pictures, and pictures
// after them refer to pictures before; only IDR pictures are sync points.
TEST(ParserH264AnnexBEncodedTest, OnlyIdrPicturesAreSyncPoints) {
  orvatest::TempDir dir("annexb-opengop");
  const auto source = MakeH264Units(dir, "opengop", "-bf 3 -x264-params open-gop=1:keyint=10:min-keyint=10");
  const auto units = ParseUnits(source, true);
  ASSERT_EQ(units.size(), source.size());
  int openGopIPictures = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    const bool idr = Holds(NalTypes(units[i].bytes), kNalIdrSlice);
    EXPECT_EQ(units[i].frame_type == BS::kFrameSync, idr) << i;
    const bool iPicture = Bytes(units[i].bytes.begin(), units[i].bytes.begin() + 6) == kIDelimiter;
    openGopIPictures += iPicture && !idr ? 1 : 0;
  }
  EXPECT_GT(openGopIPictures, 0) << "the clip has no I picture that is not an IDR picture";
}

}  // namespace
}  // namespace parsertest
