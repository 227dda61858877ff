/*
 * Builds ADTS frames field by field, feeds them to the AAC parsers and checks the bytes, times and
 * track format that come out. The RTMP parser has to send a configuration unit (AF 00, marker 1)
 * ahead of the raw frames and replace each ADTS header with AF 01. The fixture's Run feeds random
 * chunks and then flushes, while tests that depend on input times or on a missing byte call Feed
 * and Drain directly. One parser lives for the whole test, so a second Run continues from the
 * state the first one left.
 */
#include <gtest/gtest.h>

#include "../../../../common/log_capture.h"
#include "core/plugins/rtmppush/parsers/parser_aac_rtmp.h"
#include "support/parsers/parser_fixtures.h"
#include "writer/parsers/parser_reset.h"

namespace parsertest {
namespace {

struct FrameFields {
  int profile = 1;        // AAC LC
  int samplingIndex = 3;  // 48 kHz
  int channels = 2;
  int payload = 100;
  int protectionAbsent = 1;
  int blocks = 0;  // number_of_raw_data_blocks_in_frame
  int fullness = 0x7FF;
};

// The 13-bit frame length includes the header and is spread over bytes 3 to 5: the default 107
// gives 0, 0x0D and the top three bits 011 of byte 5. Fields are not masked, so a value too wide
// for its field would spill into its neighbours.
Bytes MakeFrame(const FrameFields& fields) {
  const int headerLength = fields.protectionAbsent ? 7 : 9;
  const int length = headerLength + fields.payload;
  Bytes frame = {0xFF,
                 static_cast<BYTE>(0xF0 | fields.protectionAbsent),
                 static_cast<BYTE>(fields.profile << 6 | fields.samplingIndex << 2 | fields.channels >> 2),
                 static_cast<BYTE>((fields.channels & 3) << 6 | length >> 11),
                 static_cast<BYTE>(length >> 3),
                 static_cast<BYTE>((length & 7) << 5 | fields.fullness >> 6),
                 static_cast<BYTE>((fields.fullness & 0x3F) << 2 | fields.blocks)};
  // Does nothing for a 7-byte header; for 9 bytes it adds two filler bytes, not a computed
  // checksum.
  frame.resize(headerLength, 0xCC);  // CRC
  // Payload bytes run from 1 to 200, so 0xFF never occurs and no payload can look like a syncword.
  for (int i = 0; i < fields.payload; ++i) frame.push_back(static_cast<BYTE>(i % 200 + 1));
  return frame;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Pass 9 for a frame with CRC, otherwise the expected unit would still contain the two CRC bytes.
Bytes RtmpFrame(const Bytes& frame, int headerLength = 7) {
  Bytes unit = {0xAF, 0x01};
  unit.insert(unit.end(), frame.begin() + headerLength, frame.end());
  return unit;
}

class ParserAacTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(parser_.Init(kBufferSize, false)); }

  std::vector<Unit> Run(const Bytes& stream) {
    FeedInRandomChunks(parser_, stream, 40, random_);
    return Drain(parser_, true);
  }

  CParserAACRTMP parser_;
  // The fixed seed makes the chunk borders the same on every run.
  std::mt19937 random_{5};
};

TEST_F(ParserAacTest, ConfigurationThenRawFrames) {
  const Bytes frame = MakeFrame({.fullness = 0x123});
  const auto units = Run(Join({frame, frame}));
  ASSERT_EQ(units.size(), 3u);
  // Object type 2 (profile + 1), sampling index 3 and 2 channels pack as 00010 0011 0010 000,
  // which is 11 90.
  EXPECT_EQ(units[0].bytes, (Bytes{0xAF, 0x00, 0x11, 0x90}));
  EXPECT_EQ(units[0].marker, 1);
  EXPECT_EQ(units[1].bytes, RtmpFrame(frame));
  EXPECT_EQ(units[1].marker, 0);
  EXPECT_EQ(units[1].duration, 21);
  EXPECT_EQ(units[2].dts, 21);
  EXPECT_EQ(units[1].position_time, -200);
  EXPECT_EQ(units[2].position_time, -196);  // 102 bytes at 244000 bit/s

  BS::TrackFormat format;
  parser_.GetTrackFormat(&format);
  EXPECT_EQ(format.kind, BS::kTrackAudio);
  EXPECT_EQ(format.codec_id, BS::kCodecAac);
  EXPECT_EQ(format.audio.sample_rate, 48000);
  EXPECT_EQ(format.audio.channels, 2);
  EXPECT_EQ(format.param, 0x123);
  EXPECT_EQ(Bytes(format.codec_private, format.codec_private + format.codec_private_size), (Bytes{0x11, 0x90}));
}

// Channel configuration 7 is 8 channels in the track and stays 7 in the
// configuration; a frame with CRC loses 9 header bytes; two raw data blocks
// last 2048 samples.
TEST_F(ParserAacTest, HeaderVariants) {
  const Bytes eight = MakeFrame({.samplingIndex = 4, .channels = 7});
  const Bytes crc = MakeFrame({.samplingIndex = 4, .channels = 7, .protectionAbsent = 0, .blocks = 1});
  const auto units = Run(Join({eight, crc, eight}));
  ASSERT_EQ(units.size(), 4u);
  // Index 4 and channel configuration 7 pack as 00010 0100 0111 000, which is 12 38.
  EXPECT_EQ(units[0].bytes, (Bytes{0xAF, 0x00, 0x12, 0x38}));
  EXPECT_EQ(units[2].bytes, RtmpFrame(crc, 9));
  EXPECT_EQ(units[2].duration, 46);
  // 3072 samples at 44100 Hz last 69.66 ms, cut to 69.
  EXPECT_EQ(units[3].dts, 23 + 46);
  BS::TrackFormat format;
  parser_.GetTrackFormat(&format);
  EXPECT_EQ(format.audio.channels, 8);
  EXPECT_EQ(format.audio.sample_rate, 44100);
}

// Input times on every fourth frame; the frames between follow at
// 1024 / 48000 s from the last input time.
TEST_F(ParserAacTest, FramesBetweenInputTimesFollowTheFrameDuration) {
  const Bytes frame = MakeFrame({});
  for (int i = 0; i < 6; ++i) Feed(parser_, frame.data(), frame.size(), i == 0 ? 1000 : i == 4 ? 1100 : BS::kNoTime);
  const auto units = Drain(parser_, true);
  ASSERT_EQ(units.size(), 7u);
  // The configuration shares the first frame's time, hence 1000 twice. The fraction is carried
  // along: 1021.33, 1042.67 and 1064 lose it only in the output.
  const LONGLONG expected[] = {1000, 1000, 1021, 1042, 1064, 1100, 1121};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(units[i].dts, expected[i]) << i;
    EXPECT_EQ(units[i].pts, expected[i]) << i;
  }
}

// Garbage, headers with a reserved sampling frequency index and headers whose
// frame length cannot be are logged and skipped; nothing stalls and the
// frames around them come through.
TEST_F(ParserAacTest, BadDataIsSkippedWithClearErrors) {
  commontest::LogCapture log(0);
  const Bytes frame = MakeFrame({});
  Bytes reserved = MakeFrame({.samplingIndex = 13});
  Bytes shortFrame = MakeFrame({.payload = 0});
  // The loose FF F1 makes the next frame's first FF read as the third header byte, which gives the
  // reserved sampling index 15; the real frame must still be found two bytes later.
  const auto units = Run(Join({{0x12, 0x34, 0xFF}, frame, reserved, shortFrame, {0xFF, 0xF1}, frame}));
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[1].bytes, RtmpFrame(frame));
  EXPECT_EQ(units[2].bytes, RtmpFrame(frame));
  const std::string text = log.Text();
  EXPECT_NE(text.find("bytes without ADTS syncword dropped"), std::string::npos);
  EXPECT_NE(text.find("Error: reserved sampling_frequency_index 13, header skipped"), std::string::npos);
  EXPECT_NE(text.find("Error: damaged ADTS header (layer 0, aac_frame_length 7)"), std::string::npos);
}

// A header whose frame length does not lead to the next syncword is a false
// start and is skipped; a frame still arriving waits.
TEST_F(ParserAacTest, FrameLengthMustLeadToTheNextFrame) {
  const Bytes frame = MakeFrame({});
  Bytes lying = MakeFrame({.payload = 60});
  lying[4] = 50 >> 3;  // aac_frame_length 50 of its 67 bytes
  lying[5] = (50 & 7) << 5 | (lying[5] & 0x1F);
  const Bytes stream = Join({lying, frame, frame});
  // Holds back the last byte, so the second good frame is incomplete and only the configuration
  // and the first one may leave.
  Feed(parser_, stream.data(), stream.size() - 1);
  auto units = Drain(parser_, false);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[1].bytes, RtmpFrame(frame));
  Feed(parser_, stream.data() + stream.size() - 1, 1);
  // The frame leaves without a flush once its full length is there, although no syncword follows
  // it.
  units = Drain(parser_, false);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].bytes, RtmpFrame(frame));
}

TEST_F(ParserAacTest, ConfigurationIsSentAgainAfterResetsAndChanges) {
  const Bytes frame48 = MakeFrame({});
  const Bytes frame44 = MakeFrame({.samplingIndex = 4});
  ASSERT_EQ(Run(frame48).size(), 2u);
  parser_.Reset(kResetKeepConfiguration);
  auto units = Run(frame48);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].marker, 0);
  // No reset here: the changed sampling index alone brings the new configuration.
  units = Run(frame44);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].bytes, (Bytes{0xAF, 0x00, 0x12, 0x10}));
  // A full reset forgets the sent configuration and the clock, so the same format is announced
  // again and times restart at 0.
  parser_.Reset(0);
  units = Run(frame44);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].marker, 1);
  EXPECT_EQ(units[0].dts, 0);
}

TEST(ParserAacBaseTest, UnitsAreWholeFramesAndMayBeUntimed) {
  CParserAACBase parser;
  ASSERT_TRUE(parser.Init(kBufferSize, true));
  const Bytes frame = MakeFrame({.protectionAbsent = 0});
  Feed(parser, frame.data(), frame.size(), 500);
  const auto units = Drain(parser, true);
  ASSERT_EQ(units.size(), 1u);
  // The base parser keeps all 9 header bytes, sends no configuration and leaves the unit untimed
  // even though 500 was fed.
  EXPECT_EQ(units[0].bytes, frame);
  EXPECT_EQ(units[0].dts, BS::kNoTime);
  EXPECT_EQ(units[0].marker, 0);
}

}  // namespace
}  // namespace parsertest
