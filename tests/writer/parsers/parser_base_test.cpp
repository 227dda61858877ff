#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../common/log_capture.h"
#include "writer/parsers/base_parser.h"

namespace BS {
namespace {

// Cuts a unit after every '\n' with the time of the chunk its first byte came
// in; bytes after the last '\n' wait for more.
class LineParser : public CBaseParser {
 public:
  using CBaseParser::base_time_;
  using CBaseParser::bitrate_;
  using CBaseParser::consumed_;
  using CBaseParser::CreateAccessUnit;
  using CBaseParser::fill_;
  using CBaseParser::HasTimestampUpTo;
  using CBaseParser::LookupTimestamp;

  int dropped_calls = 0;

 protected:
  // Consuming moves the start of the buffered bytes: positions count from Data().
  void Parse(const BYTE* /*buffer*/, LONG start, LONG /*length*/) override {
    for (LONG i = start; i < fill_; ++i) {
      if (Data()[i] != '\n') continue;
      LONG frameType = kFrameUnknown;
      base_time_ = LookupTimestamp(0, &frameType);
      MediaPacket* unit = CreateAccessUnit(0, i + 1, 0);
      unit->frame_type = frameType;
      units_.push_back(unit);
      Consume(i + 1);
      i = -1;  // the rest begins at Data() now
    }
  }
  void OnInputDropped() override { ++dropped_calls; }
};

// The same cutting, given chunks on an empty buffer where they lie.
class InPlaceLineParser : public LineParser {
 protected:
  bool ParsesChunksInPlace() const override { return true; }
};

// Feeds one chunk; `pts` kNoTime for a chunk without time.
void Feed(CBaseParser& parser, const std::string& bytes, LONGLONG pts, LONG frameType = kFrameUnknown) {
  MediaPacket* packet = NewMediaPacket(static_cast<LONG>(bytes.size()), pts, pts, kNoTime);
  std::memcpy(packet->data, bytes.data(), bytes.size());
  packet->frame_type = frameType;
  parser.PutChunk(packet);
  std::memset(packet->data, '#', bytes.size());  // a parser that kept a pointer into the chunk reads this
  FreeMediaPacket(packet);
}

struct Unit {
  std::string bytes;
  LONGLONG pts;
  LONG frame_type;
};

std::vector<Unit> Drain(CBaseParser& parser) {
  std::vector<Unit> units;
  MediaPacket* unit = nullptr;
  while (parser.GetAccessUnit(&unit, false)) {
    units.push_back({std::string(reinterpret_cast<char*>(unit->data), unit->size), unit->pts, unit->frame_type});
    EXPECT_EQ(unit->dts, unit->pts);
    FreeMediaPacket(unit);
  }
  return units;
}

TEST(ParserBaseTest, LookupTakesTheTimesOfChunksUpToThePosition) {
  LineParser parser;
  ASSERT_TRUE(parser.Init(4096, 0));
  Feed(parser, std::string(1000, 'a'), 40);
  Feed(parser, std::string(1000, 'b'), 80);
  EXPECT_TRUE(parser.HasTimestampUpTo(999));
  EXPECT_EQ(parser.LookupTimestamp(999), 40);
  EXPECT_FALSE(parser.HasTimestampUpTo(999));
  EXPECT_TRUE(parser.HasTimestampUpTo(1000));
  EXPECT_EQ(parser.LookupTimestamp(1000), 80);
  // Used once: nothing is left, so the answer is the base time.
  parser.base_time_ = 7;
  EXPECT_EQ(parser.LookupTimestamp(1500), 7);
}

TEST(ParserBaseTest, LookupReportsASyncPointAmongTheTakenChunks) {
  LineParser parser;
  ASSERT_TRUE(parser.Init(4096, 0));
  Feed(parser, "aaaa", 40, kFrameSync);
  Feed(parser, "bbbb", 80, kFrameUnknown);
  LONG frameType = -1;
  EXPECT_EQ(parser.LookupTimestamp(4, &frameType), 80);
  EXPECT_EQ(frameType, kFrameSync);
  Feed(parser, "cccc", 120, kFrameUnknown);
  EXPECT_EQ(parser.LookupTimestamp(8, &frameType), 120);
  EXPECT_EQ(frameType, kFrameUnknown);
}

void ExpectUnitsOfTheirChunks(const std::vector<Unit>& units) {
  ASSERT_EQ(units.size(), 4u);
  EXPECT_EQ(units[0].bytes, "one\n");
  EXPECT_EQ(units[0].pts, 40);
  EXPECT_EQ(units[0].frame_type, kFrameSync);
  EXPECT_EQ(units[1].bytes, "two\n");
  EXPECT_EQ(units[1].pts, 40);  // no chunk began at or before it since: the last time taken
  EXPECT_EQ(units[1].frame_type, kFrameUnknown);
  EXPECT_EQ(units[2].bytes, "three\n");
  EXPECT_EQ(units[2].pts, 40);  // "thr" came in the timeless chunk; 120 began later
  EXPECT_EQ(units[3].bytes, "four\n");
  EXPECT_EQ(units[3].pts, 160);
}

// Also for a parser that reads in place: the first and the last chunk come
// on an empty buffer, and the tail the first leaves is buffered for the next.
TEST(ParserBaseTest, UnitsTakeTheTimeOfTheChunkTheyBeganIn) {
  LineParser buffered;
  InPlaceLineParser inPlace;
  for (LineParser* parser : {&buffered, static_cast<LineParser*>(&inPlace)}) {
    SCOPED_TRACE(parser == &inPlace ? "in place" : "buffered");
    ASSERT_TRUE(parser->Init(4096, 0));
    Feed(*parser, "one\ntw", 40, kFrameSync);
    Feed(*parser, "o\nthr", kNoTime);
    Feed(*parser, "ee\n", 120);
    Feed(*parser, "four\n", 160);
    ExpectUnitsOfTheirChunks(Drain(*parser));
  }
}

TEST(ParserBaseTest, PositionTimeFollowsTheBitrate) {
  LineParser parser;
  ASSERT_TRUE(parser.Init(65536, 0));
  parser.SetBitrate(64000);
  Feed(parser, std::string(7999, 'x') + "\n", kNoTime);
  Feed(parser, "y\n", kNoTime);  // cut when 8000 bytes were consumed
  parser.SetBitrate(0);
  Feed(parser, "z\n", kNoTime);
  std::vector<LONGLONG> times;
  MediaPacket* unit = nullptr;
  while (parser.GetAccessUnit(&unit, false)) {
    times.push_back(unit->position_time);
    FreeMediaPacket(unit);
  }
  EXPECT_EQ(times, (std::vector<LONGLONG>{0, 1000, kNoTime}));
}

TEST(ParserBaseTest, CreateAccessUnitLeavesHeadroomAndRefusesBadSpans) {
  LineParser parser;
  ASSERT_TRUE(parser.Init(64, 0));
  Feed(parser, "abcdef", kNoTime);
  parser.base_time_ = 100;
  MediaPacket* unit = parser.CreateAccessUnit(2, 3, 4);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->size, 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(unit->data) + 4, 3), "cde");
  EXPECT_EQ(unit->dts, 100);
  FreeMediaPacket(unit);
  EXPECT_EQ(parser.CreateAccessUnit(0, 0, 0), nullptr);
  EXPECT_EQ(parser.CreateAccessUnit(4, 3, 0), nullptr);  // beyond the buffered bytes
  EXPECT_EQ(parser.CreateAccessUnit(-1, 2, 0), nullptr);
  parser.base_time_ = kNoTime;
  unit = parser.CreateAccessUnit(0, 1, 0);
  EXPECT_EQ(unit->dts, kNoTime);
  FreeMediaPacket(unit);
}

TEST(ParserBaseTest, OverflowDropsOnlyUnparsedBytesAndKeepsFinishedUnits) {
  commontest::LogCapture log(0);
  LineParser parser;
  ASSERT_TRUE(parser.Init(65536, 0));
  Feed(parser, "done\n" + std::string(59995, 'p'), 40);  // one unit and 59995 waiting bytes
  Feed(parser, std::string(5999, 'n') + "\n", 80);       // 60000 + 6000 > 65536
  EXPECT_EQ(parser.dropped_calls, 1);
  const std::vector<Unit> units = Drain(parser);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].bytes, "done\n");
  EXPECT_EQ(units[1].bytes, std::string(5999, 'n') + "\n");  // the packet is the only content now
  EXPECT_EQ(units[1].pts, 80);
  const std::string text = log.Text();
  EXPECT_NE(text.find("CBaseParser::PutChunk: Error buffer overflow: fill 59995 + packet 6000 > buffer_size 65536"),
            std::string::npos);
  EXPECT_NE(text.find("59995 unparsed bytes dropped, 1 finished units kept"), std::string::npos);
}

TEST(ParserBaseTest, PacketsThatCannotFitAreDroppedWithAWarning) {
  commontest::LogCapture log(0);
  LineParser parser;
  ASSERT_TRUE(parser.Init(16, 0));
  Feed(parser, std::string(16, 'x'), 40);
  EXPECT_EQ(parser.fill_, 0);
  Feed(parser, "ok\n", 80);
  ASSERT_EQ(Drain(parser).size(), 1u);
  EXPECT_NE(log.Text().find("packet of 16 bytes dropped, the buffer holds 16"), std::string::npos);
  // Empty packets and packets without payload change nothing.
  MediaPacket empty{};
  empty.pts = 5;
  parser.PutChunk(&empty);
  parser.PutChunk(nullptr);
  EXPECT_FALSE(parser.HasTimestampUpTo(1000));
}

TEST(ParserBaseTest, ResetEmptiesTheParserAndOptionallyTheFormat) {
  LineParser parser;
  ASSERT_TRUE(parser.Init(64, 0));
  TrackFormat format;
  format.codec_id = kCodecPcm;
  parser.SetTrackFormat(&format);
  Feed(parser, "a\nbc", 40);
  EXPECT_EQ(parser.GetQueuedCount(), 1);
  parser.Reset(0);
  EXPECT_EQ(parser.GetQueuedCount(), 0);
  EXPECT_EQ(parser.fill_, 0);
  EXPECT_EQ(parser.consumed_, 0);
  EXPECT_FALSE(parser.HasTimestampUpTo(100));
  TrackFormat out;
  parser.GetTrackFormat(&out);
  EXPECT_EQ(out.codec_id, kCodecPcm);
  parser.Reset(CBaseParser::kResetFormat);
  parser.GetTrackFormat(&out);
  EXPECT_EQ(out.codec_id, kCodecNone);
  EXPECT_TRUE(parser.GetTrackFormat(nullptr));
  EXPECT_TRUE(parser.SetTrackFormat(nullptr));
}

TEST(ParserBaseTest, WithoutBufferNothingIsParsed) {
  LineParser parser;
  Feed(parser, "a\n", 40);
  EXPECT_EQ(parser.GetQueuedCount(), 0);
  EXPECT_FALSE(parser.Init(0, 0));
  ASSERT_TRUE(parser.Init(8, 0));
  Feed(parser, "a\nb", 40);
  EXPECT_TRUE(parser.Deinit());
  EXPECT_EQ(parser.GetQueuedCount(), 0);
  Feed(parser, "a\n", 40);
  EXPECT_EQ(parser.GetQueuedCount(), 0);
  MediaPacket* unit = nullptr;
  EXPECT_FALSE(parser.GetAccessUnit(nullptr, false));
  EXPECT_FALSE(parser.GetAccessUnit(&unit, false));
}

TEST(ParserBaseTest, ConsumeRemovesAtMostTheBufferedBytes) {
  LineParser parser;
  ASSERT_TRUE(parser.Init(64, 0));
  Feed(parser, "abcdef", kNoTime);
  EXPECT_EQ(parser.Consume(0), 0);
  EXPECT_EQ(parser.Consume(-3), 0);
  EXPECT_EQ(parser.Consume(2), 2);
  MediaPacket* unit = parser.CreateAccessUnit(0, 4, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(unit->data), 4), "cdef");
  FreeMediaPacket(unit);
  EXPECT_EQ(parser.Consume(100), 4);
  EXPECT_EQ(parser.consumed_, 6);
  EXPECT_EQ(parser.fill_, 0);
}

}  // namespace
}  // namespace BS
