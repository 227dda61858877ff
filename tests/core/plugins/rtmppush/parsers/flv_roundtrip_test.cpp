// The parsers' units, recorded into FLV as an RTMP server would, decode to
// exactly the pictures and samples of the elementary streams ffmpeg made.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/plugins/rtmppush/parsers/parser_aac_rtmp.h"
#include "core/plugins/rtmppush/parsers/rtmp_nalu_modifier.h"
#include "flv_test_writer.h"
#include "support/parsers/parser_fixtures.h"

namespace parsertest {
namespace {

constexpr LONG kVideoBuffer = 10485760;
constexpr LONG kAudioBuffer = 1048576;

// One ffmpeg run. A case that gives only options gets the 320x240 default through aggregate
// initialization.
struct Encode {
  std::string options;
  std::string size = "320x240";
};

struct H264Case {
  std::string name;
  std::vector<Encode> encodes;  // concatenated
  bool exactRecord;             // ffmpeg's record has no High-profile extension to compare past
};

std::string PrintCase(const testing::TestParamInfo<H264Case>& info) { return info.param.name; }
// Found by gtest through argument-dependent lookup, so a failure shows the case name instead of
// the raw bytes of the struct.
void PrintTo(const H264Case& c, std::ostream* os) { *os << c.name; }

class H264FlvTest : public testing::TestWithParam<H264Case> {
 protected:
  // Builds source_ from the encodes in order and writes the same bytes to source.h264, the
  // reference for ffmpeg. Each encode after the first gets the last pts of the one before plus
  // 1000 as its offset: after a last pts of 960, the next offset is 1960. The check for an empty
  // part must come first, because part.back() needs an element.
  void SetUp() override {
    LONGLONG offset = 0;
    for (size_t i = 0; i < GetParam().encodes.size(); ++i) {
      const Encode& encode = GetParam().encodes[i];
      auto part = MakeH264Units(dir_, "part" + std::to_string(i), encode.options, encode.size, offset);
      ASSERT_FALSE(part.empty());
      offset = part.back().pts + 1000;
      source_ = Join(std::move(source_), part);
    }
    WriteFileBytes(dir_ / "source.h264", Concatenate(source_));
  }

  // Feeds the same stream in one of two ways: whole access units with their pts, or one run of
  // bytes cut without regard to unit borders and without times. A new parser each time keeps the
  // two runs independent.
  std::vector<Unit> Parse(bool timed) {
    CParserH264RTMP parser;
    EXPECT_TRUE(parser.Init(kVideoBuffer, true));
    if (timed) {
      for (const SourceUnit& unit : source_) Feed(parser, unit.bytes.data(), unit.bytes.size(), unit.pts);
    } else {
      // The fixed seed gives the same cuts on each run, so a failure can be repeated.
      std::mt19937 random(7);
      FeedInRandomChunks(parser, Concatenate(source_), 3000, random);
    }
    return Drain(parser, true);
  }

  // Checks the configuration record against ffmpeg's, then the times of the pictures. Time order
  // is required in both modes, but exact pts values only when times were fed.
  void CheckUnits(const std::vector<Unit>& units, bool timed) {
    ASSERT_FALSE(units.empty());
    EXPECT_EQ(units.front().marker, 1);
    const Bytes reference = ReferenceExtradata(dir_, dir_ / "source.h264", "v");
    const Bytes& record = units.front().bytes;
    // This must stop the test before std::equal below, which takes its length from record and
    // would read past a shorter reference.
    ASSERT_LE(record.size(), reference.size());
    if (GetParam().exactRecord) {
      EXPECT_EQ(record, reference);
    }
    EXPECT_TRUE(std::equal(record.begin(), record.end(), reference.begin()));

    std::vector<LONGLONG> presentation;
    // Starting at -1 lets the first picture have a decode time of 0.
    LONGLONG lastDts = -1;
    for (const Unit& unit : units) {
      // Configuration units are not pictures. Counting them would break the comparison with the
      // number of source units, above all when a stream changes its parameters and may give out a
      // second record.
      if (unit.marker == 1) continue;
      EXPECT_GT(unit.dts, lastDts) << "decode times rise strictly";
      EXPECT_GE(unit.pts, unit.dts);
      lastDts = unit.dts;
      presentation.push_back(unit.pts);
    }
    ASSERT_EQ(presentation.size(), source_.size());
    if (timed) {
      std::vector<LONGLONG> expected;
      for (const SourceUnit& unit : source_) expected.push_back(unit.pts);
      // Both lists are sorted because units arrive in decode order, which differs from
      // presentation order with B-frames. Only the set of times has to match, with no time lost,
      // doubled or altered.
      std::sort(expected.begin(), expected.end());
      std::sort(presentation.begin(), presentation.end());
      EXPECT_EQ(presentation, expected);
    }
  }

  // Returns ffmpeg's checksums of the decoded FLV, to be compared with those of the raw stream.
  // The configuration units are written too, since the decoder needs them before the pictures they
  // describe.
  std::vector<std::string> DecodeAsFlv(const std::vector<Unit>& units, const std::string& name) {
    FlvTestWriter flv(true, false);
    for (const Unit& unit : units) flv.AddVideo(unit);
    flv.Save(dir_ / name);
    return FrameMd5(dir_ / name, "v");
  }

  orvatest::TempDir dir_{"orva-h264-flv"};
  std::vector<SourceUnit> source_;
};

TEST_P(H264FlvTest, UnitsDecodeLikeTheSource) {
  const std::vector<std::string> expected = FrameMd5(dir_ / "source.h264", "v");
  // One decoded picture per source unit is the basis for the count check in CheckUnits.
  ASSERT_EQ(expected.size(), source_.size());
  for (bool timed : {true, false}) {
    SCOPED_TRACE(timed ? "one chunk per access unit, with times" : "random chunks without times");
    const std::vector<Unit> units = Parse(timed);
    CheckUnits(units, timed);
    EXPECT_EQ(DecodeAsFlv(units, timed ? "timed.flv" : "untimed.flv"), expected);
  }
}

// The last two cases join two encodes, so the parameters change in mid-stream: the QP from 20 to
// 34, or the size from 320x240 to 352x288. Interlaced compares the record only as a prefix of
// ffmpeg's.
INSTANTIATE_TEST_SUITE_P(
    Streams, H264FlvTest,
    testing::Values(H264Case{"MainWithBPyramid", {{"-profile:v main -bf 3 -g 25"}}, true},
                    H264Case{"Baseline", {{"-profile:v baseline -g 25"}}, true},
                    H264Case{"Interlaced", {{"-flags +ildct+ilme -x264opts interlaced=1 -bf 2 -g 25"}}, false},
                    H264Case{"PpsQpChange", {{"-profile:v main -qp 20 -g 25"}, {"-profile:v main -qp 34 -g 25"}}, true},
                    H264Case{"SizeChange", {{"-profile:v main -g 25"}, {"-profile:v main -g 25", "352x288"}}, true}),
    PrintCase);

struct AacCase {
  int sampleRate;
  int channels;
};

// Gives names such as 44100Hz2ch, which keep to the letters and digits gtest allows in test names.
std::string AacName(const AacCase& c) {
  return std::to_string(c.sampleRate) + "Hz" + std::to_string(c.channels) + "ch";
}
std::string PrintAacCase(const testing::TestParamInfo<AacCase>& info) { return AacName(info.param); }
void PrintTo(const AacCase& c, std::ostream* os) { *os << AacName(c); }

class AacFlvTest : public testing::TestWithParam<AacCase> {
 protected:
  orvatest::TempDir dir_{"orva-aac-flv"};
};

TEST_P(AacFlvTest, UnitsDecodeLikeTheSource) {
  const Bytes adts = MakeAdts(dir_, "source", GetParam().sampleRate, GetParam().channels);
  const std::vector<std::string> expected = FrameMd5(dir_ / "source.aac", "a");
  ASSERT_FALSE(expected.empty());
  CParserAACRTMP parser;
  ASSERT_TRUE(parser.Init(kAudioBuffer, false));
  std::mt19937 random(11);
  FeedInRandomChunks(parser, adts, 700, random);
  const std::vector<Unit> units = Drain(parser, true);

  // One configuration unit comes before the audio frames, so 100 decoded frames mean 101 units.
  ASSERT_EQ(units.size(), expected.size() + 1);
  // The two leading bytes are the same for all four cases; the real rate and channel count are in
  // the extradata appended after them.
  Bytes config = {0xAF, 0x00};
  const Bytes reference = ReferenceExtradata(dir_, dir_ / "source.aac", "a");
  config.insert(config.end(), reference.begin(), reference.end());
  EXPECT_EQ(units.front().bytes, config);
  EXPECT_EQ(units.front().marker, 1);
  // A fixed value that does not depend on ffmpeg: 0x11 0x90 is 00010 0011 0010 000 in bits, that
  // is object type 2 (AAC LC), rate index 3 (48000 Hz) and 2 channels.
  if (GetParam().sampleRate == 48000 && GetParam().channels == 2) {
    EXPECT_EQ(units.front().bytes, (Bytes{0xAF, 0x00, 0x11, 0x90}));
  }
  LONGLONG lastDts = -1;
  FlvTestWriter writer(false, true);
  for (const Unit& unit : units) {
    // The loop variable is a reference, so comparing addresses singles out the configuration unit,
    // which has its own second byte and is left out of the rising-time check.
    if (&unit != &units.front()) {
      EXPECT_EQ(unit.marker, 0);
      EXPECT_EQ(Bytes(unit.bytes.begin(), unit.bytes.begin() + 2), (Bytes{0xAF, 0x01}));
      EXPECT_GT(unit.dts, lastDts);
      lastDts = unit.dts;
    }
    // AddAudio stores only dts, so a differing pts would be lost in the file.
    EXPECT_EQ(unit.pts, unit.dts);
    writer.AddAudio(unit);
  }
  writer.Save(dir_ / "parsed.flv");
  EXPECT_EQ(FrameMd5(dir_ / "parsed.flv", "a"), expected);
}

INSTANTIATE_TEST_SUITE_P(Streams, AacFlvTest,
                         testing::Values(AacCase{44100, 1}, AacCase{44100, 2}, AacCase{48000, 1}, AacCase{48000, 2}),
                         PrintAacCase);

}  // namespace
}  // namespace parsertest
