/*
 * Feeds chunks of different sizes, times and frame types into one CParserPass and drains it once
 * at the end, checking the bytes, times and frame type of what comes out.
 */
#include "writer/parsers/parser_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/parsers/parser_fixtures.h"

namespace parsertest {
using namespace BS;
namespace {

void FeedText(CParserPass& parser, const std::string& text, LONGLONG pts, LONG frameType) {
  Feed(parser, reinterpret_cast<const BYTE*>(text.data()), text.size(), pts, frameType);
}

TEST(PassParserTest, EveryChunkIsOneUnitWithItsTime) {
  CParserPass parser;
  ASSERT_TRUE(parser.Initialize(64));
  FeedText(parser, "first", 40, kFrameSync);
  FeedText(parser, "second", 80, kFrameUnknown);
  FeedText(parser, "third", kNoTime, kFrameSync);           // no time: the time before it
  FeedText(parser, std::string(64, 'x'), 120, kFrameSync);  // cannot fit: dropped
  FeedText(parser, "fifth", 160, kFrameSync);
  // Draining only here leaves the first three chunks, 16 bytes, buffered when the 64-byte one
  // arrives.
  const std::vector<Unit> units = Drain(parser, false);
  ASSERT_EQ(units.size(), 4u);
  const char* texts[] = {"first", "second", "third", "fifth"};
  const LONGLONG times[] = {40, 80, 80, 160};
  // The third chunk was fed as kFrameSync but without a time, and it comes out as kFrameUnknown.
  const LONG types[] = {kFrameSync, kFrameUnknown, kFrameUnknown, kFrameSync};
  for (std::size_t i = 0; i < units.size(); ++i) {
    EXPECT_EQ(std::string(units[i].bytes.begin(), units[i].bytes.end()), texts[i]);
    EXPECT_EQ(units[i].dts, times[i]);
    EXPECT_EQ(units[i].pts, times[i]);
    EXPECT_EQ(units[i].frame_type, types[i]);
  }
}

}  // namespace
}  // namespace parsertest
