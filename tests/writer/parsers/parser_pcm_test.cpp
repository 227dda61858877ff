#include <gtest/gtest.h>

#include <vector>

#include "support/parsers/parser_fixtures.h"
#include "writer/parsers/parser_pcm.h"

namespace parsertest {
using namespace BS;
namespace {

// A PCM parser for 16-bit audio of the given rate and channels.
void InitializeForAudio(CParserPCM& parser, LONG sampleRate, LONG channels, LONG bits = 16) {
  ASSERT_TRUE(parser.Initialize(1 << 16));
  TrackFormat format;
  format.kind = kTrackAudio;
  format.codec_id = kCodecPcm;
  format.audio.bits_per_sample = bits;
  format.audio.sample_rate = sampleRate;
  format.audio.channels = channels;
  parser.SetTrackFormat(&format);
}

void FeedSilence(CParserPCM& parser, std::size_t size, LONGLONG pts) {
  const std::vector<BYTE> bytes(size, 0);
  Feed(parser, bytes.data(), bytes.size(), pts, kFrameSync);
}

TEST(PcmParserTest, UnitsOf1920BytesOnceMoreIsBuffered) {
  CParserPCM parser;
  InitializeForAudio(parser, 48000, 2);
  FeedSilence(parser, 1920, 0);
  EXPECT_TRUE(Drain(parser, false).empty());
  FeedSilence(parser, 1, kNoTime);
  std::vector<Unit> units = Drain(parser, false);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].bytes.size(), 1920u);
  EXPECT_EQ(units[0].dts, 0);
  EXPECT_EQ(units[0].frame_type, kFrameSync);
  // At the end, the rest in whole sample frames (a lone byte is not one).
  FeedSilence(parser, 1000, kNoTime);
  units = Drain(parser, true);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].bytes.size(), 1000u);
  EXPECT_EQ(units[0].pts, 10);
  EXPECT_TRUE(Drain(parser, true).empty());
}

// One video frame's worth of samples per unit: the unit size, whether the frame
// holds a fraction of a sample frame, and that Reset keeps the size.
TEST(PcmParserTest, FrameDurationSetsTheUnitSize) {
  struct Case {
    LONG rate, channels, bits;
    double seconds;
    bool fractional;
    std::size_t unitSize;
  };
  const Case cases[] = {
      {48000, 2, 16, 1.0 / 25, false, 7680},
      {48000, 2, 16, 1001.0 / 30000, true, 6404},  // 1601.6 samples
      {44100, 1, 24, 1.0 / 25, false, 5292},
      {48000, 2, 16, 0.00001, false, 1920},        // less than one sample: unchanged
      {0, 2, 16, 1.0 / 25, false, 1920},           // no rate: unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unitSize);
    CParserPCM parser;
    InitializeForAudio(parser, c.rate, c.channels, c.bits);
    EXPECT_EQ(parser.SetFrameDuration(c.seconds), c.fractional);
    parser.Reset(0);
    FeedSilence(parser, c.unitSize * 2 + 1, 0);
    const std::vector<Unit> units = Drain(parser, false);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].bytes.size(), c.unitSize);
  }
}

TEST(PcmParserTest, TimesAreInterpolatedBetweenChunkTimes) {
  struct Case {
    LONG sampleRate;
    LONG channels;
    std::size_t chunkSize;
    LONGLONG chunkStep;  // ms between chunk times
  };
  // 48 kHz stereo: 10 ms a unit; 44.1 kHz stereo: 10.88 ms; 8 kHz mono: 120 ms.
  const Case cases[] = {{48000, 2, 4800, 25}, {44100, 2, 4410, 25}, {8000, 1, 3200, 200}};
  for (const Case& c : cases) {
    CParserPCM parser;
    InitializeForAudio(parser, c.sampleRate, c.channels);
    std::vector<Unit> units;
    for (int i = 0; i < 40; ++i) {
      FeedSilence(parser, c.chunkSize, 1000 + i * c.chunkStep);
      for (Unit& unit : Drain(parser, false)) units.push_back(unit);
    }
    const double bytesPerMs = c.sampleRate * c.channels * 2 / 1000.0;
    ASSERT_GT(units.size(), 10u);
    for (std::size_t k = 0; k < units.size(); ++k) {
      EXPECT_EQ(units[k].bytes.size(), 1920u);
      // Exact to the millisecond from the stream position: no drift.
      EXPECT_EQ(units[k].dts, 1000 + static_cast<LONGLONG>(k * 1920 / bytesPerMs)) << c.sampleRate << " " << k;
      if (k > 0) {
        EXPECT_GT(units[k].dts, units[k - 1].dts);
      }
    }
  }
}

TEST(PcmParserTest, TimesNeverRepeatOrGoBack) {
  CParserPCM parser;
  InitializeForAudio(parser, 48000, 8, 32);  // 1.536 MB/s: a unit lasts 1.25 ms
  std::vector<Unit> units;
  const LONGLONG times[] = {500, 480, 480, 400, 700};  // jitter backwards, then a jump
  for (LONGLONG time : times) {
    FeedSilence(parser, 1920 * 3, time);
    for (Unit& unit : Drain(parser, false)) units.push_back(unit);
  }
  for (Unit& unit : Drain(parser, true)) units.push_back(unit);
  ASSERT_EQ(units.size(), 15u);
  for (std::size_t k = 1; k < units.size(); ++k) EXPECT_GT(units[k].dts, units[k - 1].dts) << k;
  EXPECT_EQ(units.back().dts, 700 + 2);  // 2.5 ms after the last chunk time
}

TEST(PcmParserTest, AFormatWithoutRateStillGivesIncreasingTimes) {
  CParserPCM parser;
  ASSERT_TRUE(parser.Initialize(1 << 16));
  FeedSilence(parser, 1920 * 4, kNoTime);
  const std::vector<Unit> units = Drain(parser, true);
  ASSERT_EQ(units.size(), 4u);
  for (std::size_t k = 1; k < units.size(); ++k) EXPECT_GT(units[k].dts, units[k - 1].dts);
}

}  // namespace
}  // namespace parsertest
