#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/parsers/parser_feed.h"
#include "writer/parsers/parser_pass.h"

namespace BS::parsertest {
namespace {

void Feed(CParserPass& parser, const std::string& text, LONGLONG pts, LONG frameType) {
  FeedChunk(parser, reinterpret_cast<const BYTE*>(text.data()), text.size(), pts, frameType);
}

TEST(PassParserTest, EveryChunkIsOneUnitWithItsTime) {
  CParserPass parser;
  ASSERT_TRUE(parser.Initialize(64));
  Feed(parser, "first", 40, kFrameSync);
  Feed(parser, "second", 80, kFrameUnknown);
  Feed(parser, "third", kNoTime, kFrameSync);  // no time: the time before it
  Feed(parser, std::string(64, 'x'), 120, kFrameSync);  // cannot fit: dropped
  Feed(parser, "fifth", 160, kFrameSync);
  const std::vector<Unit> units = TakeUnits(parser, false);
  ASSERT_EQ(units.size(), 4u);
  const char* texts[] = {"first", "second", "third", "fifth"};
  const LONGLONG times[] = {40, 80, 80, 160};
  const LONG types[] = {kFrameSync, kFrameUnknown, kFrameUnknown, kFrameSync};
  for (std::size_t i = 0; i < units.size(); ++i) {
    EXPECT_EQ(std::string(units[i].bytes.begin(), units[i].bytes.end()), texts[i]);
    EXPECT_EQ(units[i].dts, times[i]);
    EXPECT_EQ(units[i].pts, times[i]);
    EXPECT_EQ(units[i].frame_type, types[i]);
  }
}

}  // namespace
}  // namespace BS::parsertest
