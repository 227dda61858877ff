#include "writer/parsers/parser_mpeg2a.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>

#include "../../common/log_capture.h"
#include "support/parsers/byte_join.h"
#include "support/parsers/parser_fixtures.h"

namespace parsertest {
namespace {

// Header fields a test sets; the rest of the header is 0 (no CRC, stereo).
struct HeaderFields {
  int version = 3;  // MPEG-1
  int layer = 2;    // Layer II
  int bitrateIndex = 10;
  int sampleRateIndex = 1;
  int padding = 0;
  int channelMode = 0;
};

Bytes Header(const HeaderFields& f) {
  return {0xFF, static_cast<BYTE>(0xE0 | f.version << 3 | f.layer << 1 | 1),
          static_cast<BYTE>(f.bitrateIndex << 4 | f.sampleRateIndex << 2 | f.padding << 1),
          static_cast<BYTE>(f.channelMode << 6)};
}

// A frame of `length` bytes: the header, then payload bytes that hold no sync.
Bytes Frame(const HeaderFields& f, size_t length) {
  Bytes frame = Header(f);
  frame.resize(length, 0x11);
  return frame;
}

class ParserMpeg2ATest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(parser_.Init(kBufferSize, false)); }

  BS::TrackFormat Format() {
    BS::TrackFormat format;
    parser_.GetTrackFormat(&format);
    return format;
  }

  CParserMPEG2A parser_;
};

TEST_F(ParserMpeg2ATest, ConstructionDescribesAnMpegAudioTrack) {
  const BS::TrackFormat format = Format();
  EXPECT_EQ(format.kind, BS::kTrackAudio);
  EXPECT_EQ(format.codec_id, BS::kCodecMpeg1AudioPayload);
}

// Frame length, duration and track format by version, layer and rate.
TEST_F(ParserMpeg2ATest, FrameLengthsDurationsAndFormats) {
  struct Case {
    const char* name;
    HeaderFields fields;
    size_t length;
    LONGLONG durationMs;
    double durationSeconds;
    LONG codecId;
    LONG bitrate;
    LONG sampleRate;
    LONG channels;
    LONG layer;
  };
  const Case cases[] = {
      {"MPEG-1 Layer II 192k 48k", {}, 576, 24, 0.024, BS::kCodecMpeg1Audio, 192000, 48000, 2, 2},
      {"the same with padding", {.padding = 1}, 577, 24, 0.024, BS::kCodecMpeg1Audio, 192000, 48000, 2, 2},
      {"MPEG-1 Layer III 128k 44.1k mono",
       {.layer = 1, .bitrateIndex = 9, .sampleRateIndex = 0, .channelMode = 3},
       417,
       26,
       1152.0 / 44100,
       BS::kCodecMp3,
       128000,
       44100,
       1,
       3},
      {"MPEG-1 Layer I 384k 48k padded",
       {.layer = 3, .bitrateIndex = 12, .padding = 1},
       388,
       8,
       0.008,
       BS::kCodecMpeg1Audio,
       384000,
       48000,
       2,
       1},
      {"MPEG-2 Layer II 64k 24k",
       {.version = 2, .bitrateIndex = 8},
       384,
       48,
       0.048,
       BS::kCodecMpeg1AudioPayload,
       64000,
       24000,
       2,
       2},
      {"MPEG-2 Layer III 32k 22.05k",
       {.version = 2, .layer = 1, .bitrateIndex = 4, .sampleRateIndex = 0},
       104,
       26,
       576.0 / 22050,
       BS::kCodecMpeg1AudioPayload,
       32000,
       22050,
       2,
       3},
      {"MPEG-2 Layer III 8k 16k",
       {.version = 2, .layer = 1, .bitrateIndex = 1, .sampleRateIndex = 2},
       36,
       36,
       0.036,
       BS::kCodecMpeg1AudioPayload,
       8000,
       16000,
       2,
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    parser_.Reset(0);
    const Bytes frame = Frame(c.fields, c.length);
    Feed(parser_, frame.data(), frame.size());
    const auto units = Drain(parser_, false);
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].bytes, frame);
    EXPECT_EQ(units[0].duration, c.durationMs);
    EXPECT_EQ(units[0].dts, 0);
    EXPECT_EQ(units[0].frame_type, BS::kFrameSync);
    const BS::TrackFormat format = Format();
    EXPECT_EQ(format.codec_id, c.codecId);
    EXPECT_EQ(format.bitrate, c.bitrate);
    EXPECT_EQ(format.audio.bitrate, c.bitrate);
    EXPECT_EQ(format.audio.sample_rate, c.sampleRate);
    EXPECT_EQ(format.audio.channels, c.channels);
    EXPECT_EQ(format.audio.mpeg_layer, c.layer);
    EXPECT_EQ(format.audio.mpeg_mode, c.fields.channelMode);
    EXPECT_EQ(format.codec_private_size, 0);
  }
}

// Garbage before the first frame goes; a split frame leaves once complete;
// times run on by the frame durations and follow the input times of chunks
// that begin a frame; position times start at -200 ms and advance by the
// bytes at 244000 bit/s.
TEST_F(ParserMpeg2ATest, GarbageSplitFramesAndTimes) {
  const Bytes frame = Frame({}, 576);
  const Bytes head = Cat({{0x00, 0xFF, 0x12, 0xFF}, Bytes(frame.begin(), frame.begin() + 300)});
  Feed(parser_, head.data(), head.size(), 5000);
  EXPECT_TRUE(Drain(parser_, false).empty());
  const Bytes tail = Cat({Bytes(frame.begin() + 300, frame.end()), frame, frame});
  Feed(parser_, tail.data(), tail.size());
  Feed(parser_, frame.data(), frame.size(), 9000);
  Feed(parser_, frame.data(), frame.size());
  const auto units = Drain(parser_, false);
  ASSERT_EQ(units.size(), 5u);
  const LONGLONG dts[] = {5000, 5024, 5048, 9000, 9024};
  for (size_t i = 0; i < units.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(units[i].bytes, frame);
    EXPECT_EQ(units[i].dts, dts[i]);
    EXPECT_EQ(units[i].pts, dts[i]);
    EXPECT_EQ(units[i].position_time, static_cast<LONGLONG>((-0.2 + i * 576 * 8 / 244000.0) * 1000.0));
  }
}

TEST_F(ParserMpeg2ATest, IgnoredInputTimesGiveUntimedUnits) {
  ASSERT_TRUE(parser_.Init(kBufferSize, true));
  const Bytes frame = Frame({}, 576);
  Feed(parser_, frame.data(), frame.size(), 5000);
  const auto units = Drain(parser_, false);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].dts, BS::kNoTime);
  EXPECT_EQ(units[0].pts, BS::kNoTime);
}

// Each damaged header stands before good frames: it loses its sync byte, the
// search goes on and the good frames come out whole.
TEST_F(ParserMpeg2ATest, DamagedHeadersNeverStallTheParser) {
  const Bytes good = Frame({}, 576);
  const std::map<std::string, Bytes> damaged = {
      {"free format (bitrate index 0)", Header({.bitrateIndex = 0})},
      {"bitrate index 15", Header({.bitrateIndex = 15})},
      {"sampling frequency index 3", Header({.sampleRateIndex = 3})},
      {"reserved layer", Header({.layer = 0})},
      {"MPEG-2.5, never a sync", Header({.version = 0})},
      {"reserved version, never a sync", Header({.version = 1})},
      {"a frame cut short", Frame({}, 200)},
      {"a false sync in the payload", Bytes{0x00, 0xFF, 0xF4, 0x11, 0x22}},
  };
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    commontest::LogCapture log(0);
    parser_.Reset(0);
    const Bytes stream = Cat({bytes, good, good});
    Feed(parser_, stream.data(), stream.size());
    const auto units = Drain(parser_, false);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].bytes, good);
    EXPECT_EQ(units[1].bytes, good);
    EXPECT_EQ(Format().codec_id, BS::kCodecMpeg1Audio);
    EXPECT_NE(log.Text().find("CParserMPEG2A::Parse:"), std::string::npos) << log.Text();
  }
}

// Bytes without any sync are dropped as they come (all but a last byte that
// may begin one), so no amount of them fills the buffer.
TEST_F(ParserMpeg2ATest, DataWithoutSyncIsDroppedButTheLastByte) {
  commontest::LogCapture log(0);
  const Bytes noise(4000, 0x55);
  for (int i = 0; i < 400; ++i) Feed(parser_, noise.data(), noise.size());
  const Bytes frame = Frame({}, 576);
  const Bytes withSyncSplit = Cat({Bytes(noise.begin(), noise.end() - 1), {0xFF}});
  Feed(parser_, withSyncSplit.data(), withSyncSplit.size());
  Feed(parser_, frame.data() + 1, frame.size() - 1);
  const auto units = Drain(parser_, false);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0].bytes, frame);
  EXPECT_EQ(log.Text().find("overflow"), std::string::npos);
}

// Streams from real encoders, fed in random chunks: every frame is one unit,
// the units are the stream's bytes in order, and their count and times match
// what ffprobe reads from the same stream.
TEST(ParserMpeg2AEncodedTest, EncodedStreams) {
  struct Case {
    const char* name;
    const char* encoder;
    const char* options;
    const char* muxer;
    LONG codecId;
    LONG sampleRate;
    LONG bitrate;
    int samples;
  };
  // No ID3 tag and no Xing frame: the files hold nothing but audio frames.
  const char* const mp3 = "-id3v2_version 0 -write_xing 0 -f mp3";
  const Case cases[] = {
      {"mp2_192k_48k", "mp2", "-ar 48000 -ac 2 -b:a 192k", "-f mp2", BS::kCodecMpeg1Audio, 48000, 192000, 1152},
      {"mp3_128k_44k", "libmp3lame", "-ar 44100 -ac 2 -b:a 128k", mp3, BS::kCodecMp3, 44100, 128000, 1152},
      {"mp3_32k_22k", "libmp3lame", "-ar 22050 -ac 1 -b:a 32k", mp3, BS::kCodecMpeg1AudioPayload, 22050, 32000, 576},
      {"mp3_16k_16k", "libmp3lame", "-ar 16000 -ac 1 -b:a 16k", mp3, BS::kCodecMpeg1AudioPayload, 16000, 16000, 576},
  };
  orvatest::TempDir dir("mpeg2a");
  std::mt19937 random(11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / (std::string(c.name) + ".mpa");
    const std::string encode = std::string("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=2 ") + "-c:a " +
                               c.encoder + " " + c.options + " " + c.muxer + " '" + path.string() + "'";
    ASSERT_EQ(orvatest::RunCommand(encode), 0) << encode;
    const Bytes stream = ReadFileBytes(path);
    const std::string count = orvatest::RunCommandOutput(
        "ffprobe -v error -select_streams a -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" +
        path.string() + "'");

    CParserMPEG2A parser;
    ASSERT_TRUE(parser.Init(kBufferSize, false));
    FeedInRandomChunks(parser, stream, 700, random);
    const auto units = Drain(parser, false);
    ASSERT_EQ(std::to_string(units.size()), count.substr(0, count.find_first_of("\r\n")));
    Bytes joined;
    double seconds = 0.0;
    for (const Unit& unit : units) {
      joined.insert(joined.end(), unit.bytes.begin(), unit.bytes.end());
      EXPECT_EQ(unit.dts, static_cast<LONGLONG>(seconds * 1000.0));
      seconds += static_cast<double>(c.samples) / c.sampleRate;
    }
    EXPECT_EQ(joined, stream);
    BS::TrackFormat format;
    parser.GetTrackFormat(&format);
    EXPECT_EQ(format.codec_id, c.codecId);
    EXPECT_EQ(format.audio.sample_rate, c.sampleRate);
    EXPECT_EQ(format.bitrate, c.bitrate);
  }
}

}  // namespace
}  // namespace parsertest
