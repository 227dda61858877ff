/*
 * Runs CParserMPEG2Video over two kinds of input and compares the access units with known answers.
 * Streams encoded by ffmpeg are fed in random chunks and checked against what ffprobe reports;
 * small streams put together picture by picture with Mpeg2StreamBuilder reach cases an encoder
 * seldom gives, such as unpaired fields or B pictures without a reference. A parser is
 * initialized, fed and drained, then its units or its track format are compared. When it cuts
 * pictures, a last drain with true is needed to bring out the picture that no later start code
 * ends.
 */
#include "writer/parsers/parser_mpeg2video.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../../common/log_capture.h"
#include "support/parsers/mpeg2_stream_builder.h"
#include "support/parsers/parser_fixtures.h"
#include "support/temp_dir.h"

namespace parsertest {
using namespace BS;
namespace {

// An ffmpeg-made elementary stream with what ffprobe says of it.
struct ProbedStream {
  std::vector<BYTE> bytes;
  // Taken from the elementary stream while unit_pts comes from the transport stream; entry i of
  // both is the same picture, as copying keeps the packet order.
  std::vector<std::size_t> unit_sizes;   // decode order
  std::vector<LONGLONG> unit_pts;        // ms, decode order
  // Keyed by time because decoded frames are listed in presentation order, so with B pictures
  // their index does not match the packets.
  std::map<LONGLONG, LONG> frame_types;  // by presentation time (ms), from ffprobe -show_frames
  std::size_t frame_count = 0;
};

// Rounds, since a decimal fraction times 1000 can land just below the whole millisecond and
// truncating would then lose 1 ms.
LONGLONG Ms(const std::string& seconds) { return std::llround(std::stod(seconds) * 1000); }

LONG FrameTypeOf(const std::string& pictType) {
  if (pictType == "I") return kFrameSync;
  if (pictType == "P") return kFrameP;
  if (pictType == "B") return kFrameB;
  return kFrameUnknown;
}

// The stream goes through MPEG-TS (which carries the presentation times) and
// is then copied out as an elementary stream (whose packets are the pictures).
ProbedStream MakeStream(const std::string& videoOptions) {
  orvatest::TempDir dir("orva-mpeg2");
  const std::string ts = (dir / "v.ts").string(), es = (dir / "v.m2v").string();
  // 25 frames a second for 4 seconds make about 100 pictures, 40 ms apart. The second command
  // copies without encoding again, so the pictures in both files are the same.
  const int made = orvatest::RunCommand(
      "ffmpeg -v error -f lavfi -i testsrc=size=176x144:rate=25 -t 4 -c:v mpeg2video " + videoOptions + " -f mpegts " +
      ts + " && ffmpeg -v error -i " + ts + " -c copy -f mpeg2video " + es);
  EXPECT_EQ(made, 0);
  ProbedStream stream;
  stream.bytes = ReadFileBytes(es);
  for (const auto& packet : Probe("-show_entries packet=size " + es, "size")) {
    stream.unit_sizes.push_back(std::stoul(packet.at("size")));
  }
  for (const auto& packet : Probe("-select_streams v:0 -show_entries packet=pts_time " + ts, "pts_time")) {
    stream.unit_pts.push_back(Ms(packet.at("pts_time")));
  }
  for (const auto& frame : Probe("-select_streams v:0 -show_entries frame=pts_time,pict_type " + ts, "pict_type")) {
    stream.frame_types[Ms(frame.at("pts_time"))] = FrameTypeOf(frame.at("pict_type"));
    ++stream.frame_count;
  }
  return stream;
}

// Feeds the stream in random chunks. A chunk carries the time of the first
// picture that begins in it, as a demultiplexer's samples do.
std::vector<Unit> FeedInChunks(CParserMPEG2Video& parser, const ProbedStream& stream, unsigned seed, bool withTimes) {
  std::mt19937 random(seed);
  // Running sums of the unit sizes: sizes 3000, 500 and 5500 give starts 0, 3000 and 3500.
  std::vector<std::size_t> unitStarts;
  std::size_t start = 0;
  for (std::size_t size : stream.unit_sizes) {
    unitStarts.push_back(start);
    start += size;
  }
  std::vector<Unit> units;
  std::size_t offset = 0, nextUnit = 0;
  for (std::size_t size : RandomChunkSizes(stream.bytes.size(), 5000, random)) {
    LONGLONG pts = kNoTime;
    // With pictures starting at 3000 and 3500, a chunk of bytes 2500 to 4999 carries the time of
    // the first; the loop below passes over the second, whose time the parser has to work out
    // itself. A chunk in which no picture starts keeps kNoTime.
    if (nextUnit < unitStarts.size() && unitStarts[nextUnit] < offset + size) {
      if (withTimes) pts = stream.unit_pts[nextUnit];
      while (nextUnit < unitStarts.size() && unitStarts[nextUnit] < offset + size) ++nextUnit;
    }
    Feed(parser, stream.bytes.data() + offset, size, pts);
    offset += size;
    for (Unit& unit : Drain(parser, false)) units.push_back(std::move(unit));
  }
  // The final drain brings out what still waits for a following start code, such as the last
  // picture.
  for (Unit& unit : Drain(parser, true)) units.push_back(std::move(unit));
  return units;
}

// Presentation must not come before decoding, and decode times must strictly rise. The ASSERT
// leaves only this helper, so the calling test goes on.
void ExpectDecodeOrderTimes(const std::vector<Unit>& units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    ASSERT_NE(units[i].dts, kNoTime) << i;
    EXPECT_GE(units[i].pts, units[i].dts) << i;
    if (i > 0) {
      EXPECT_GT(units[i].dts, units[i - 1].dts) << i;
    }
  }
}

class Mpeg2FfmpegTest : public ::testing::TestWithParam<const char*> {};

TEST_P(Mpeg2FfmpegTest, ChunksOfAnySizeGiveOneUnitPerFrameWithItsTypeAndTimes) {
  const ProbedStream stream = MakeStream(GetParam());
  // About 100 frames are expected; the limit keeps an empty or cut encode from passing the loops
  // below without a comparison.
  ASSERT_GT(stream.frame_count, 90u);
  ASSERT_EQ(stream.unit_sizes.size(), stream.unit_pts.size());
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    CParserMPEG2Video parser(0, 0, 1, 1);
    ASSERT_TRUE(parser.Initialize(kBufferSize, 0));
    const std::vector<Unit> units = FeedInChunks(parser, stream, seed, true);
    ASSERT_EQ(units.size(), stream.frame_count);
    for (std::size_t i = 0; i < units.size(); ++i) {
      EXPECT_EQ(units[i].bytes.size(), stream.unit_sizes[i]) << i;
      EXPECT_EQ(units[i].pts, stream.unit_pts[i]) << i;
      ASSERT_TRUE(stream.frame_types.count(units[i].pts)) << i;
      EXPECT_EQ(units[i].frame_type, stream.frame_types.at(units[i].pts)) << i;
      EXPECT_EQ(units[i].duration, 40) << i;
      EXPECT_EQ(units[i].picture_structure, kFramePicture) << i;
    }
    ExpectDecodeOrderTimes(units);
    TrackFormat format;
    parser.GetTrackFormat(&format);
    EXPECT_EQ(format.video.width, 176);
    EXPECT_EQ(format.video.height, 144);
    EXPECT_EQ(format.video.frame_rate, 25.0);
    EXPECT_EQ(format.video.interlace_flags, std::string(GetParam()).find("ilme") != std::string::npos ? 1 : 0);
  }
}

// With B pictures decode and presentation order differ; -bf 0 makes them equal, ilme and ildct ask
// for interlaced coding, and cgop closes the GOPs so that no picture refers back to an earlier
// GOP.
INSTANTIATE_TEST_SUITE_P(Streams, Mpeg2FfmpegTest,
                         ::testing::Values("-bf 2 -g 12", "-bf 2 -g 12 -flags +ilme+ildct -top 1", "-bf 0 -g 12",
                                           "-bf 2 -g 12 -flags +cgop -sc_threshold 1000000000"));

TEST(Mpeg2ParserTest, WithoutTimesTheClockGivesOrderedTimes) {
  const ProbedStream stream = MakeStream("-bf 2 -g 12");
  CParserMPEG2Video parser(0, 0, 1, 1);
  ASSERT_TRUE(parser.Initialize(kBufferSize, 0));
  const std::vector<Unit> units = FeedInChunks(parser, stream, 7, false);
  ASSERT_EQ(units.size(), stream.frame_count);
  ExpectDecodeOrderTimes(units);
  std::vector<LONGLONG> shown;
  for (const Unit& unit : units) shown.push_back(unit.pts);
  // Units arrive in decode order, where presentation times jump back at B pictures; sorted, they
  // must form an unbroken 40 ms grid, which rules out gaps as well as duplicates.
  std::sort(shown.begin(), shown.end());
  for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_EQ(shown[i] - shown[i - 1], 40) << i;
}

TEST(Mpeg2ParserTest, TruncatedStreamsEndWithAPartialUnit) {
  const ProbedStream stream = MakeStream("-bf 2 -g 12");
  std::mt19937 random(11);
  for (int run = 0; run < 20; ++run) {
    // Can be 0: then whole stays 0 and no unit is required.
    const std::size_t cut = random() % stream.bytes.size();
    CParserMPEG2Video parser(0, 0, 1, 1);
    ASSERT_TRUE(parser.Initialize(kBufferSize, 0));
    Feed(parser, stream.bytes.data(), cut, 0, kFrameSync);
    std::vector<Unit> units = Drain(parser, true);
    std::size_t whole = 0, bytes = 0;
    // Counts the pictures that end by the cut: with sizes 5000, 1000 and 1200 and a cut at 6500,
    // whole is 2 and bytes 6000. One to three units pass then: at least one as something whole
    // arrived, at most one more for the partial picture.
    while (whole < stream.unit_sizes.size() && bytes + stream.unit_sizes[whole] <= cut)
      bytes += stream.unit_sizes[whole++];
    EXPECT_GE(units.size(), std::min<std::size_t>(whole, 1)) << cut;
    EXPECT_LE(units.size(), whole + 1) << cut;
    for (const Unit& unit : units) EXPECT_NE(unit.dts, kNoTime);
  }
}

TEST(Mpeg2ParserTest, HeadersCompleteTheTrackFormat) {
  Mpeg2StreamBuilder stream;
  stream.SequenceHeader(720, 576, 3, 3, 5000)
      .SequenceExtension(false, false, 1)
      .Gop(true)
      .Frame(0, kCodingI)
      .Frame(1, kCodingP);
  CParserMPEG2Video parser(0, 0, 1, 1);
  TrackFormat format;
  parser.GetTrackFormat(&format);
  EXPECT_EQ(format.codec_id, kCodecMpeg2Video);
  EXPECT_EQ(format.video.width, 1);
  EXPECT_EQ(format.param, 100);
  ASSERT_TRUE(parser.Initialize(kBufferSize, 0));
  Feed(parser, stream.Bytes().data(), stream.Bytes().size(), 0);
  Drain(parser, true);
  parser.GetTrackFormat(&format);
  EXPECT_EQ(format.kind, kTrackVideo);
  EXPECT_EQ(format.video.width, 720);
  EXPECT_EQ(format.video.height, 576);
  EXPECT_EQ(format.video.aspect_x, 16);
  EXPECT_EQ(format.video.aspect_y, 9);
  EXPECT_EQ(format.video.frame_rate, 25.0);
  EXPECT_EQ(format.video.frame_rate_num, 25u);
  EXPECT_EQ(format.video.interlace_flags, 1);
  // The header's bit rate field counts units of 400 bit/s and has 18 bits; the 1 given to the
  // extension continues above them: 5000 * 400 + 262144 * 400 = 106857600.
  EXPECT_EQ(format.bitrate, 5000 * 400 + 400 * (1 << 18));
}

TEST(Mpeg2ParserTest, FrameRateAndAspectCodes) {
  struct Case {
    int rateCode;
    ULONG num;
    LONG den;
    int aspectCode;
    LONG aspectX;
    LONG aspectY;
  };
  // Rate code 0 gives 1/1, and aspect codes 0 and 9, outside the table, fall back to 1:1 like code
  // 1. Aspect code 4 is 2.21:1, kept in whole numbers as 221:100.
  const Case cases[] = {{1, 24000, 1001, 1, 1, 1}, {2, 24, 1, 2, 4, 3},  {4, 30000, 1001, 4, 221, 100},
                        {5, 30, 1, 0, 1, 1},       {6, 50, 1, 3, 16, 9}, {7, 60000, 1001, 9, 1, 1},
                        {8, 60, 1, 1, 1, 1},       {0, 1, 1, 1, 1, 1}};
  for (const Case& c : cases) {
    Mpeg2StreamBuilder stream;
    stream.SequenceHeader(352, 288, c.aspectCode, c.rateCode, 100).Frame(0, kCodingI);
    CParserMPEG2Video parser(0, 0, 1, 1);
    ASSERT_TRUE(parser.Initialize(kBufferSize, 0));
    Feed(parser, stream.Bytes().data(), stream.Bytes().size(), 0);
    const std::vector<Unit> units = Drain(parser, true);
    TrackFormat format;
    parser.GetTrackFormat(&format);
    EXPECT_EQ(format.video.frame_rate_num, c.num) << c.rateCode;
    EXPECT_EQ(format.video.frame_rate_den, c.den) << c.rateCode;
    EXPECT_DOUBLE_EQ(format.video.frame_rate, static_cast<double>(c.num) / c.den) << c.rateCode;
    EXPECT_EQ(format.video.aspect_x, c.aspectX) << c.aspectCode;
    EXPECT_EQ(format.video.aspect_y, c.aspectY) << c.aspectCode;
    ASSERT_EQ(units.size(), 1u);
    // One frame lasts the inverse of the rate: code 4 gives 1001 / 30000, about 0.0334 s.
    EXPECT_DOUBLE_EQ(units[0].duration_seconds, static_cast<double>(c.den) / c.num);
  }
}

TEST(Mpeg2ParserTest, PictureTypesAndRepeatedFieldsGiveTypesAndDurations) {
  struct Case {
    int codingType;
    bool progressiveSequence;
    bool withExtension;
    bool topFieldFirst;
    bool repeatFirstField;
    bool progressiveFrame;
    LONG frameType;
    double seconds;
    LONGLONG duration;
  };
  // At 25 frames a second, a repeated first field in a progressive sequence shows the whole frame
  // three times with the top field first (3 * 0.04 = 0.12) and twice without (0.08). In an
  // interlaced sequence it adds one field to a progressive frame, 1.5 * 0.04 = 0.06, and nothing
  // to an interlaced one. Without the coding extension the seconds are known but the millisecond
  // duration stays 0.
  const Case cases[] = {
      {kCodingI, true, true, false, false, true, kFrameSync, 0.04, 40},
      {kCodingP, true, true, false, false, true, kFrameP, 0.04, 40},
      {kCodingD, true, true, false, false, true, kFrameUnknown, 0.04, 40},
      {kCodingI, true, true, true, true, true, kFrameSync, 0.12, 120},
      {kCodingI, true, true, false, true, true, kFrameSync, 0.08, 80},
      {kCodingI, false, true, true, true, true, kFrameSync, 0.06, 60},
      {kCodingI, false, true, true, true, false, kFrameSync, 0.04, 40},
      {kCodingI, true, false, false, false, false, kFrameSync, 0.04, 0},  // MPEG-1: no coding extension
  };
  for (const Case& c : cases) {
    Mpeg2StreamBuilder stream;
    stream.SequenceHeader(352, 288, 1, 3, 100);
    if (c.withExtension) stream.SequenceExtension(c.progressiveSequence, false);
    stream.PictureHeader(0, c.codingType);
    if (c.withExtension) stream.CodingExtension(kFramePicture, c.topFieldFirst, c.repeatFirstField, c.progressiveFrame);
    stream.Slice();
    CParserMPEG2Video parser(0, 0, 1, 1);
    ASSERT_TRUE(parser.Initialize(kBufferSize, 0));
    Feed(parser, stream.Bytes().data(), stream.Bytes().size(), 0);
    const std::vector<Unit> units = Drain(parser, true);
    ASSERT_EQ(units.size(), 1u);
    // c is a reference into the array, so the subtraction gives its index.
    SCOPED_TRACE(&c - cases);
    EXPECT_EQ(units[0].frame_type, c.frameType);
    EXPECT_DOUBLE_EQ(units[0].duration_seconds, c.seconds);
    EXPECT_EQ(units[0].duration, c.duration);
  }
}

// Feeds the whole stream at once and takes every unit.
std::vector<Unit> ParseAll(const std::vector<BYTE>& bytes, LONG dtsEqualsMinPts = 0) {
  CParserMPEG2Video parser(dtsEqualsMinPts, 0, 1, 1);
  EXPECT_TRUE(parser.Initialize(kBufferSize, 0));
  // Fed without a time, so the decode times in these units come from the parser's own clock.
  Feed(parser, bytes.data(), bytes.size(), kNoTime);
  return Drain(parser, true);
}

TEST(Mpeg2ParserTest, SequenceHeadersCutOnlyAfterSliceData) {
  Mpeg2StreamBuilder first, second;
  first.SequenceHeader(352, 288, 1, 3, 100)
      .SequenceExtension(true, false)
      .Gop(true)
      .Frame(0, kCodingI)
      .Frame(1, kCodingP);
  second.SequenceHeader(352, 288, 1, 3, 100).SequenceExtension(true, false).Gop(true).Frame(0, kCodingI).SequenceEnd();
  // The first part has no sequence end code, so only the next sequence header can end its P
  // picture.
  std::vector<BYTE> both = first.Bytes();
  both.insert(both.end(), second.Bytes().begin(), second.Bytes().end());
  const std::vector<Unit> units = ParseAll(both);
  ASSERT_EQ(units.size(), 3u);
  // The first unit starts with the sequence header; the second ends where the next sequence header begins.
  EXPECT_EQ(units[0].bytes[3], 0xB3);
  EXPECT_EQ(units[2].bytes[3], 0xB3);
  // The last unit holds everything from its sequence header up to and including the sequence end
  // code.
  EXPECT_EQ(units[2].bytes.size(), second.Bytes().size());
  EXPECT_EQ(units[2].frame_type, kFrameSync);
}

TEST(Mpeg2ParserTest, TwoFieldsMakeOneUnitWithTheFirstFieldsType) {
  commontest::LogCapture log(0);
  Mpeg2StreamBuilder stream;
  stream.SequenceHeader(720, 576, 2, 3, 100).SequenceExtension(false, false).Gop(false);
  stream.Field(0, kCodingI, kTopField).Field(0, kCodingP, kBottomField);
  stream.Field(3, kCodingP, kBottomField).Field(3, kCodingP, kTopField);
  stream.Field(1, kCodingB, kTopField).Field(1, kCodingB, kBottomField);
  stream.Field(6, kCodingP, kTopField).Frame(4, kCodingP);  // a field that lost its partner
  // The second field has the same parity as the first, so it cannot complete it: the first goes
  // out alone and the second pairs with the bottom field. These are the sixth and seventh units.
  stream.Field(7, kCodingP, kTopField).Field(7, kCodingP, kTopField).Field(7, kCodingP, kBottomField);
  const std::vector<Unit> units = ParseAll(stream.Bytes());
  ASSERT_EQ(units.size(), 7u);
  const LONG types[] = {kFrameSync, kFrameP, kFrameB, kFrameP, kFrameP, kFrameP, kFrameP};
  const LONG structures[] = {kTopField, kBottomField, kTopField, kTopField, kFramePicture, kTopField, kTopField};
  for (std::size_t i = 0; i < units.size(); ++i) {
    EXPECT_EQ(units[i].frame_type, types[i]) << i;
    EXPECT_EQ(units[i].picture_structure, structures[i]) << i;
    EXPECT_DOUBLE_EQ(units[i].duration_seconds, 0.04) << i;
  }
  ExpectDecodeOrderTimes(units);
  EXPECT_NE(log.Text().find("CParserMPEG2Video: field without its second field"), std::string::npos);
}

TEST(Mpeg2ParserTest, LeadingBPicturesWithoutReferenceAreDropped) {
  Mpeg2StreamBuilder stream;
  stream.SequenceHeader(352, 288, 1, 3, 100).SequenceExtension(true, false);
  // In decode order; the first two B pictures come before any reference picture, so five of the
  // seven pictures remain.
  stream.Frame(1, kCodingB)
      .Frame(2, kCodingB)
      .Frame(3, kCodingI)
      .Frame(6, kCodingP)
      .Frame(4, kCodingB)
      .Frame(5, kCodingB)
      .Frame(9, kCodingP);
  {
    commontest::LogCapture log(0);
    CParserMPEG2Video parser(0, 0, 1, 1);
    ASSERT_TRUE(parser.Initialize(kBufferSize, 0));
    Feed(parser, stream.Bytes().data(), stream.Bytes().size(), 0);
    std::vector<Unit> units = Drain(parser, false);
    for (Unit& unit : Drain(parser, true)) units.push_back(std::move(unit));
    ASSERT_EQ(units.size(), 5u);
    EXPECT_EQ(units[0].temporal_reference, 3);
    ExpectDecodeOrderTimes(units);
    EXPECT_NE(log.Text().find("B picture without its reference picture dropped (temporal reference 1)"),
              std::string::npos);
  }
  // Decode times equal to the smallest presentation times: the B pictures
  // stay with their presentation times as decode times.
  CParserMPEG2Video parser(1, 0, 1, 1);
  ASSERT_TRUE(parser.Initialize(kBufferSize, 0));
  const std::vector<BYTE>& bytes = stream.Bytes();
  std::vector<std::size_t> starts;
  // Finds picture start codes, 00 00 01 00, so that each picture can be fed with its own time.
  for (std::size_t i = 0; i + 3 < bytes.size(); ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0) starts.push_back(i);
  }
  // 40 ms times each temporal reference: 1, 2, 3, 6, 4, 5, 9.
  const LONGLONG times[] = {40, 80, 120, 240, 160, 200, 360};
  Feed(parser, bytes.data(), starts[1], times[0]);
  for (std::size_t i = 1; i < starts.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : bytes.size();
    Feed(parser, bytes.data() + starts[i], end - starts[i], times[i]);
  }
  const std::vector<Unit> units = Drain(parser, true);
  std::vector<LONGLONG> decodeTimes;
  for (const Unit& unit : units) decodeTimes.push_back(unit.dts);
  // The fed times in rising order: the fourth unit, fed with 240, decodes at 160, the smallest
  // time not yet used.
  EXPECT_EQ(decodeTimes, (std::vector<LONGLONG>{40, 80, 120, 160, 200, 240, 360}));
}

TEST(Mpeg2ParserTest, LowDelayStreamsDecodeAtTheirPresentationTimes) {
  Mpeg2StreamBuilder stream;
  stream.SequenceHeader(352, 288, 1, 3, 100).SequenceExtension(true, true).Frame(0, kCodingI);
  const std::size_t firstEnd = stream.Bytes().size();
  stream.Frame(1, kCodingP);
  const std::size_t secondEnd = stream.Bytes().size();
  stream.Frame(2, kCodingP).Frame(3, kCodingP);
  CParserMPEG2Video parser(0, 0, 1, 1);
  ASSERT_TRUE(parser.Initialize(kBufferSize, 0));
  const std::vector<BYTE>& bytes = stream.Bytes();
  Feed(parser, bytes.data(), firstEnd, 1000);
  Feed(parser, bytes.data() + firstEnd, secondEnd - firstEnd, 1040);
  // The last two pictures share a chunk without time: the parser counts on from 1040 by 40 ms, to
  // 1080 and 1120.
  Feed(parser, bytes.data() + secondEnd, bytes.size() - secondEnd, kNoTime);
  const std::vector<Unit> units = Drain(parser, true);
  ASSERT_EQ(units.size(), 4u);
  for (std::size_t i = 0; i < units.size(); ++i) {
    EXPECT_EQ(units[i].pts, 1000 + 40 * static_cast<LONGLONG>(i));
    // Low delay means no B pictures and so no reordering: decoding ahead of display is not needed.
    EXPECT_EQ(units[i].dts, units[i].pts);
  }
}

TEST(Mpeg2ParserTest, BytesBeforeTheFirstPictureAreDroppedAndLogged) {
  commontest::LogCapture log(0);
  Mpeg2StreamBuilder stream;
  // Neither part may start a unit: 00 00 00 56 is no start code, and the slice has a start code
  // but no picture header before it.
  stream.Raw({0x12, 0x34, 0x00, 0x00, 0x00, 0x56}).Slice(50);  // the tail of a lost picture
  const std::size_t garbage = stream.Bytes().size();
  stream.SequenceHeader(352, 288, 1, 3, 100).SequenceExtension(true, false).Frame(0, kCodingI).Frame(1, kCodingP);
  const std::vector<Unit> units = ParseAll(stream.Bytes());
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].bytes[3], 0xB3);
  EXPECT_NE(log.Text().find("CParserMPEG2Video: " + std::to_string(garbage) +
                            " bytes before the first picture, GOP or sequence header dropped"),
            std::string::npos);
}

TEST(Mpeg2ParserTest, ChunkModePassesChunksAndReadsHeadersUntilToldToStop) {
  for (LONG flags : {CParserMPEG2Video::kChunkMode, CParserMPEG2Video::kChunkMode | CParserMPEG2Video::kHeadersOnce}) {
    Mpeg2StreamBuilder first, second, third;
    first.SequenceHeader(352, 288, 1, 3, 100).SequenceExtension(true, false).Frame(0, kCodingI);
    second.Frame(1, kCodingP);
    third.SequenceHeader(720, 576, 1, 3, 100).SequenceExtension(true, false).Frame(2, kCodingB);
    CParserMPEG2Video parser(0, 0, 1, 1);
    ASSERT_TRUE(parser.Initialize(kBufferSize, flags));
    Feed(parser, first.Bytes().data(), first.Bytes().size(), 0, kFrameSync);
    Feed(parser, second.Bytes().data(), second.Bytes().size(), 40);
    Feed(parser, third.Bytes().data(), third.Bytes().size(), kNoTime);
    const std::vector<Unit> units = Drain(parser, false);
    ASSERT_EQ(units.size(), 3u);
    EXPECT_EQ(units[0].bytes, first.Bytes());
    EXPECT_EQ(units[0].frame_type, kFrameSync);
    EXPECT_EQ(units[1].frame_type, kFrameUnknown);  // from the chunk, not from the picture
    EXPECT_EQ(units[1].dts, 40);
    // The third chunk has no time and takes over the last one, 40.
    EXPECT_EQ(units[2].pts, 40);
    EXPECT_EQ(units[2].picture_structure, 0);
    TrackFormat format;
    parser.GetTrackFormat(&format);
    // The second sequence header is read only without kHeadersOnce, so the width tells whether
    // header reading stopped after the first.
    EXPECT_EQ(format.video.width, flags & CParserMPEG2Video::kHeadersOnce ? 352 : 720);
  }
}

TEST(Mpeg2ParserTest, ResetForgetsTheStreamAndKeepsTheFormatUnlessAsked) {
  Mpeg2StreamBuilder stream;
  stream.SequenceHeader(352, 288, 1, 3, 100).SequenceExtension(true, false).Frame(0, kCodingI).Frame(1, kCodingP);
  CParserMPEG2Video parser(0, 0, 1, 1);
  ASSERT_TRUE(parser.Initialize(kBufferSize, 0));
  // Without its last 10 bytes the second picture is unfinished, so Reset finds a picture that is
  // still being collected.
  Feed(parser, stream.Bytes().data(), stream.Bytes().size() - 10, 0);
  parser.Reset(0);
  EXPECT_EQ(parser.GetQueuedCount(), 0);
  EXPECT_TRUE(Drain(parser, true).empty());
  TrackFormat format;
  parser.GetTrackFormat(&format);
  EXPECT_EQ(format.video.width, 352);
  // The same stream again, without a new Initialize: both pictures must come out as from a fresh
  // parser.
  Feed(parser, stream.Bytes().data(), stream.Bytes().size(), 0);
  EXPECT_EQ(Drain(parser, true).size(), 2u);
  parser.Reset(CBaseParser::kResetFormat);
  parser.GetTrackFormat(&format);
  EXPECT_EQ(format.kind, 0);
  // Without a frame rate the pictures have no duration, and still get times.
  Mpeg2StreamBuilder mpeg1;
  // No sequence header comes at all, and the earlier one was forgotten with the format, so no
  // frame rate is known.
  mpeg1.PictureHeader(0, kCodingI).Slice().PictureHeader(1, kCodingP).Slice();
  Feed(parser, mpeg1.Bytes().data(), mpeg1.Bytes().size(), 0);
  const std::vector<Unit> units = Drain(parser, true);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].duration_seconds, 0.0);
  EXPECT_NE(units[1].dts, kNoTime);
}

}  // namespace
}  // namespace parsertest
