// The encoders' option records byte for byte: every offset the engine writes
// holds its value and every other byte keeps the encoder's default.
#include "engine/pipeline/codec_option_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

namespace enginetest {
namespace {

using engine::OutputConfiguration;

// A record of `size` bytes as an encoder's defaults might leave it: a pattern
// no field value matches by chance.
template <class Record>
Record PatternRecord() {
  // Both records a test compares come from this function, so a byte the engine leaves alone is
  // equal on both sides, and one it writes without a matching Put32 shows up as a difference.
  Record record;
  auto* bytes = reinterpret_cast<unsigned char*>(&record);
  // The bytes cycle through 0xA0 to 0xA6, so the top bit is set in each one and a 32-bit field
  // read at whatever offset is negative. The H.264 expectations rely on that sign.
  for (std::size_t i = 0; i < sizeof(Record); ++i) bytes[i] = static_cast<unsigned char>(0xA0 + i % 7);
  return record;
}

// Copies with memcpy, so the offset needs no alignment and no member has to exist by name. The
// caller keeps offset + 4 within the record's size.
template <class Record>
void Put32(Record& record, std::size_t offset, int32_t value) {
  std::memcpy(reinterpret_cast<unsigned char*>(&record) + offset, &value, 4);
}

// Uses EXPECT rather than ASSERT, so a failing run lists each differing byte offset, not just the
// first. Any padding bytes are compared too.
template <class Record>
void ExpectSameBytes(const Record& actual, const Record& expected) {
  const auto* a = reinterpret_cast<const unsigned char*>(&actual);
  const auto* e = reinterpret_cast<const unsigned char*>(&expected);
  for (std::size_t i = 0; i < sizeof(Record); ++i) EXPECT_EQ(a[i], e[i]) << "byte " << i;
}

// The common part the engine writes over the defaults.
template <class Record>
void PutCommon(Record& record, int width, int height, int kilobits) {
  Put32(record, 0, width);
  Put32(record, 4, height);
  Put32(record, 8, 1);
  Put32(record, 12, kilobits);
  Put32(record, 16, 1);
  Put32(record, 20, 1);
  // A double, so it fills bytes 24 to 31 in one piece; the four integers that follow then complete
  // bytes 32 to 47, and nothing of the first 48 bytes keeps the pattern.
  const double zero = 0.0;
  std::memcpy(reinterpret_cast<unsigned char*>(&record) + 24, &zero, 8);
  for (std::size_t offset : {32, 36, 40, 44}) Put32(record, offset, 0);
}

// Carries the bitrate in bits per second; 1000000 here is expected as 1000 in the record. The
// quality of 2 turns up again at offset 256.
OutputConfiguration H264Group(int rateControl) {
  OutputConfiguration c;
  c.videoBitrate = 1000000;
  c.rateControl = rateControl;
  c.cbrPadding = 1;
  c.quality = 2;
  c.frameDistanceMode = 0;
  return c;
}

// Each row pairs a preset and a kind with the four fields they decide. Preset 0 shows that the
// kind matters: kind 2 gives mode 1 with filler, kind 1 gives mode 2 without. The filler is 1 only
// in the rows with modes 1, 5 and 6, although cbrPadding is set for all of them.
TEST(CodecOptionRecordsTest, H264RecordForEachRateControlPreset) {
  const struct {
    int preset;
    int kind;
    int mode, param1, param2, filler;
  } presets[] = {
      {0, 2, 1, 0, 0, 1},     {0, 1, 2, 0, 0, 0},     {1, 2, 5, 8, 4, 1},   {2, 2, 6, 50, 20, 1}, {3, 2, 1, 70, 70, 1},
      {4, 2, 3, 100, 100, 0}, {5, 2, 4, 150, 150, 0}, {6, 2, 2, 250, 0, 0}, {9, 0, 1, 0, 0, 1},
  };
  for (const auto& p : presets) {
    SCOPED_TRACE("preset " + std::to_string(p.preset) + " kind " + std::to_string(p.kind));
    H264CodecOptions record = PatternRecord<H264CodecOptions>();
    engine::FillH264Options(record, H264Group(p.preset), p.kind);
    H264CodecOptions expected = PatternRecord<H264CodecOptions>();
    PutCommon(expected, 0, 0, 1000);
    Put32(expected, 72, 0);
    Put32(expected, 88, p.param1);
    Put32(expected, 92, p.param2);
    Put32(expected, 96, p.filler);
    Put32(expected, 128, p.mode);
    Put32(expected, 196, 1);
    Put32(expected, 256, 2);
    // The pattern's P distance reads negative (at most 1): one reference frame.
    Put32(expected, 116, 1);
    ExpectSameBytes(record, expected);
  }
}

// The preset call comes before the fill, since the fill starts from what is already in the record:
// the reference count at offset 116 depends on the frame distance found there.
TEST(CodecOptionRecordsTest, H264RecordWithTheDesktopProgramsSettings) {
  // Main profile, level 3.1, the default preset, I distance 50 with 3 B-frames,
  // quality 3, CABAC, quantisers 20..40, a resize by the encoder; an RTMP-only group.
  OutputConfiguration c;
  c.videoBitrate = 1500000;
  c.resizeWidth = 640;
  c.resizeHeight = 360;
  c.resizeFlag = 2;
  c.h264Profile = 2;
  c.iFrameDistance = 50;
  c.pFrameDistance = 3;
  c.frameDistanceMode = 1;
  c.quality = 3;
  c.vlcMode = 2;
  c.minQuant = 20;
  c.maxQuant = 40;
  c.adaptiveQuant = 1;
  H264CodecOptions record = PatternRecord<H264CodecOptions>();
  engine::PresetH264Options(record, 31, c.h264Profile);
  engine::FillH264Options(record, c, 2);
  H264CodecOptions expected = PatternRecord<H264CodecOptions>();
  PutCommon(expected, 640, 360, 1500);
  // The maximum comes first, at offset 56, and the minimum follows at 60; swapping them would
  // still compile.
  Put32(expected, 56, 40);
  Put32(expected, 60, 20);
  Put32(expected, 72, 1);
  Put32(expected, 88, 0);
  Put32(expected, 92, 0);
  // The preset table expects 1 here for mode 1 with cbrPadding set; this group leaves cbrPadding
  // at its default.
  Put32(expected, 96, 0);
  Put32(expected, 108, 3);
  Put32(expected, 116, 3);  // two references for B-frames, one more for quality 3
  Put32(expected, 124, 31);
  Put32(expected, 128, 1);
  // A single byte, unlike its neighbours: Put32 would also demand zeros in bytes 193 to 195, which
  // have to keep the pattern.
  reinterpret_cast<unsigned char*>(&expected)[192] = 1;
  Put32(expected, 196, 2);
  Put32(expected, 200, 50);
  // Profile 2 of the configuration becomes 77, the number the H.264 standard gives the Main
  // profile.
  Put32(expected, 212, 77);
  Put32(expected, 256, 3);
  ExpectSameBytes(record, expected);
}

// A minimum of 60 is dropped while its maximum of 40 is still taken, so a refused minimum doesn't
// count against the maximum. With 20 and 10 the minimum stands and the maximum below it is
// dropped. Zero leaves both defaults.
TEST(CodecOptionRecordsTest, QuantiserAndBitrateRules) {
  const struct {
    int minimum, maximum;
    int expectMin, expectMax;  // -1: the default stays
  } quantisers[] = {{60, 40, -1, 40}, {20, 10, 20, -1}, {0, 0, -1, -1}, {10, 30, 10, 30}};
  for (const auto& q : quantisers) {
    OutputConfiguration c = H264Group(0);
    c.minQuant = q.minimum;
    c.maxQuant = q.maximum;
    H264CodecOptions record{};
    record.minQuant = -1;
    record.maxQuant = -1;
    engine::FillH264Options(record, c, 0);
    EXPECT_EQ(record.minQuant, q.expectMin) << q.minimum << "/" << q.maximum;
    EXPECT_EQ(record.maxQuant, q.expectMax) << q.minimum << "/" << q.maximum;
  }
  // Without a bitrate the record still gets 1000 kilobits, and the mode becomes 2.
  OutputConfiguration zero = H264Group(0);
  zero.videoBitrate = 0;
  H264CodecOptions record{};
  engine::FillH264Options(record, zero, 0);
  EXPECT_EQ(record.common.bitrate, 1000);
  EXPECT_EQ(record.rateControlMode, 2);
}

// The source width, not the group's size, picks profile and level: 720 gives 0 and 0, 1280 gives 1
// and 2. The group asks for no resize, so the common part holds 0 by 0.
TEST(CodecOptionRecordsTest, Mpeg2RecordBySourceWidth) {
  EngineSettings settings;
  OutputConfiguration c;
  c.videoBitrate = 4000000;
  c.iFrameDistance = 15;
  c.pFrameDistance = 20;  // above the I distance: ignored
  for (const auto& [width, profile, level] : {std::tuple{720, 0, 0}, std::tuple{1280, 1, 2}}) {
    Mpeg2CodecOptions record = PatternRecord<Mpeg2CodecOptions>();
    engine::PresetMpeg2Options(record, width, c);
    engine::FillMpeg2Options(record, c, settings);
    Mpeg2CodecOptions expected = PatternRecord<Mpeg2CodecOptions>();
    PutCommon(expected, 0, 0, 4000);
    Put32(expected, 48, profile);
    Put32(expected, 52, level);
    Put32(expected, 56, 15);
    Put32(expected, 60, 0);
    Put32(expected, 68, 0);
    ExpectSameBytes(record, expected);
  }
}

// Higher bitrates map to lower indices, 32000 to 11 and 128000 to 6, while 400000 ends at 0. A
// rate between two table entries takes the higher one: 50000 gets index 2, the entry for 64000. A
// bitrate of 0 leaves the default 0x55. With keys given, 44100 yields index 3 instead of 4.
TEST(CodecOptionRecordsTest, AudioRecordByteForByte) {
  EngineSettings settings;
  settings.m_aacStereoMode = 2;
  const struct {
    int bitrate, sampleRate, kind;
    engine::AacKeys keys;
    int bitrateIndex, frequencyIndex, profile, noiseShaping;
  } cases[] = {
      {48000, 44100, 0, {}, 10, 4, 0x77, 1}, {128000, 22050, 0, {}, 6, 7, 0x77, 1},
      {400000, 50000, 0, {}, 0, 2, 0x77, 1}, {32000, 48000, 2, {}, 11, 3, 3, 1},
      {0, 0, 0, {}, 0x55, 4, 0x77, 1},       {64000, 44100, 2, {2, 2, 4}, 9, 3, 1, 0},
      {64000, 96000, 0, {}, 9, 0, 0x77, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bitrate) + " " + std::to_string(c.sampleRate));
    settings.m_audioSampleRate = c.sampleRate;
    // Six different starting values, so a field that keeps its default can be told from one
    // written by mistake. The fourth, 0x22, has to survive in all cases, and 0x77 survives where
    // the kind is 0.
    AudioCodecOptions record{0x55, 0x66, 0x11, 0x22, 0x77, 0x33};
    engine::FillAudioOptions(record, c.bitrate, c.kind, settings, c.keys);
    const AudioCodecOptions expected{c.bitrateIndex, c.frequencyIndex, 2, 0x22, c.profile, c.noiseShaping};
    ExpectSameBytes(record, expected);
  }
}

}  // namespace
}  // namespace enginetest
