// The H.264 decoder's control rules on synthetic picture sequences: which
// pictures each skip level and dropping mode skip, group-tail skipping, the
// deblocking decisions, and the DPB size and output delay of a sequence
// parameter set.
#include "mediakit/h264_decoder_control.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "codecs/h264_syntax.h"

namespace {

std::vector<std::string> g_lines;

void RecordTrace(DWORD, const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  g_lines.emplace_back(line);
}

UMC::H264PictureFacts Picture(bool intra, bool reference) {
  UMC::H264PictureFacts facts;
  facts.intra = intra;
  facts.reference = reference;
  facts.type = intra ? UMC::I_PICTURE : (reference ? UMC::P_PICTURE : UMC::B_PICTURE);
  return facts;
}

// The 1-based numbers of the pictures skipped among `count` non-reference pictures.
std::vector<int> SkippedNonReference(int dropping, int level, int count) {
  UMC::H264SkipControl control;
  control.SetDecodingModes(dropping, 1);
  control.SetSkipLevel(level);
  std::vector<int> skipped;
  for (int i = 1; i <= count; ++i) {
    if (control.Decide(Picture(false, false)).skip) skipped.push_back(i);
  }
  return skipped;
}

TEST(H264SkipControlTest, SkipLevelsTakeTheirShareOfNonReferencePictures) {
  struct Case {
    int dropping;
    int level;
    std::vector<int> skipped;
  };
  const Case cases[] = {
      {1, 1, {1, 5, 9}},                                // one in four
      {1, 2, {1, 4, 7, 10}},                            // one in three
      {1, 3, {1, 3, 5, 7, 9, 11}},                      // every other
      {1, 4, {1, 3, 4, 6, 7, 9, 10, 12}},               // counters 0 and 2 of every three
      {2, 6, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},  // every one
      {1, 0, {}},
      {0, 6, {}},  // dropping mode 0 skips nothing at any level
      {0, 12, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("dropping " + std::to_string(c.dropping) + " level " + std::to_string(c.level));
    EXPECT_EQ(SkippedNonReference(c.dropping, c.level, 12), c.skipped);
  }
}

TEST(H264SkipControlTest, GroupTailSkippingStartsPastThePreviousGroupLessTheLevel) {
  g_lines.clear();
  UMC::H264SkipControl control(RecordTrace);
  control.SetDecodingModes(2, 1);
  control.SetSkipLevel(12);
  // Groups of one intra and 29 reference pictures.
  std::vector<std::vector<int>> skippedPerGroup;
  for (int group = 0; group < 3; ++group) {
    std::vector<int> skipped;
    if (control.Decide(Picture(true, true)).skip) skipped.push_back(0);
    for (int i = 1; i <= 29; ++i) {
      if (control.Decide(Picture(false, true)).skip) skipped.push_back(i);
    }
    skippedPerGroup.push_back(skipped);
  }
  EXPECT_TRUE(skippedPerGroup[0].empty());  // threshold 100 before the first whole group
  std::vector<int> tail;
  for (int i = 18; i <= 29; ++i) tail.push_back(i);
  EXPECT_EQ(skippedPerGroup[1], tail);  // threshold 29 - 12 = 17
  EXPECT_EQ(skippedPerGroup[2], tail);
  int starts = 0;
  for (const std::string& line : g_lines) starts += line == "Decoding: skip start 17 18";
  EXPECT_EQ(starts, 1);  // at the third intra picture, ending the tail of the second group
}

TEST(H264SkipControlTest, DeblockingFollowsItsModeAndTheSkipLevel) {
  struct Case {
    int deblockingMode;
    int level;
    bool referenceDeblocked;
    bool nonReferenceDeblocked;
  };
  const Case cases[] = {
      {0, 0, false, false}, {0, 5, false, false},  // never
      {2, 7, true, true},                          // always
      {3, 0, true, false},                         // not non-reference pictures
      {1, 4, true, true},   {1, 5, true, false},  {1, 6, true, false}, {1, 7, false, false},  // by the level
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.deblockingMode) + " level " + std::to_string(c.level));
    UMC::H264SkipControl control;
    control.SetDecodingModes(0, c.deblockingMode);  // no skipping: every picture is decided on
    control.SetSkipLevel(c.level);
    EXPECT_EQ(control.Decide(Picture(false, true)).deblock, c.referenceDeblocked);
    EXPECT_EQ(control.Decide(Picture(false, false)).deblock, c.nonReferenceDeblocked);
  }
}

TEST(H264SkipControlTest, AResetStopsSkippingUntilTheNextLevel) {
  UMC::H264SkipControl control;
  control.SetDecodingModes(1, 1);
  control.SetSkipLevel(6);
  EXPECT_TRUE(control.Decide(Picture(false, false)).skip);
  control.Reset();
  EXPECT_FALSE(control.Decide(Picture(false, false)).skip);
  control.SetSkipLevel(6);
  EXPECT_TRUE(control.Decide(Picture(false, false)).skip);
}

TEST(H264OutputLimitsTest, DpbSizeAndOutputDelay) {
  struct Case {
    int forced;
    int maxDecFrameBuffering;
    int pocType;
    int dpb;
    int delay;
    const char* line;
  };
  const Case cases[] = {
      {1, 0, 0, 1, 1, "Decoding: force dpb size 1"}, {0, 0, 0, 16, 16, "Decoding: dpb size 16"},
      {-1, 0, 0, 16, 16, "Decoding: dpb size 16"},   {17, 0, 0, 16, 16, "Decoding: dpb size 16"},
      {1, 4, 0, 4, 4, "Decoding: force dpb size 1"}, {0, 20, 0, 16, 16, "Decoding: dpb size 16"},
      {0, 4, 2, 16, 0, "Decoding: dpb size 16"},  // pictures leave in decoding order
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    g_lines.clear();
    H264SPS sps;
    sps.max_dec_frame_buffering = c.maxDecFrameBuffering;
    sps.pic_order_cnt_type = c.pocType;
    sps.level_idc = 10;  // a small level still gets the whole buffer
    const UMC::H264OutputLimits limits = UMC::H264OutputLimitsOf(sps, c.forced, RecordTrace);
    EXPECT_EQ(limits.dpbSize, c.dpb);
    EXPECT_EQ(limits.outputDelay, c.delay);
    ASSERT_FALSE(g_lines.empty());
    EXPECT_EQ(g_lines.front(), c.line);
  }
}

TEST(H264OutputLimitsTest, UnknownProfilesAndLevelsAreRefused) {
  H264SPS sps;
  sps.profile_idc = 100;
  sps.level_idc = 41;
  EXPECT_TRUE(UMC::H264ProfileAndLevelKnown(sps));
  sps.level_idc = 52;
  EXPECT_FALSE(UMC::H264ProfileAndLevelKnown(sps));
  sps.level_idc = 30;
  sps.profile_idc = 99;
  EXPECT_FALSE(UMC::H264ProfileAndLevelKnown(sps));
}

}  // namespace
