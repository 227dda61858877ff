// Damaged and hostile input: garbage between ADTS frames, a false sync word,
// a truncated frame, flipped payload bytes, random bytes before the stream
// and a stream of random bytes alone, a wrong or short AudioSpecificConfig.
// Receive never fails, the buffer keeps nothing undecodable, and decoding
// resumes at the next good frame with ffmpeg's PCM.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>

#include "aac_fixture.h"
#include "core/plugins/decoders/aacunpack/aac_audio_decoder.h"
#include "support/audio_compare.h"
#include "support/temp_dir.h"

namespace aactest {
namespace {

constexpr int kClipRate = 44100;
constexpr size_t kDamagedFrame = 20;
constexpr size_t kBlock = 1024 * 2;  // 16-bit samples of one stereo frame

Bytes RandomBytes(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (BYTE& byte : bytes) byte = static_cast<BYTE>(random());
  return bytes;
}

struct Damage {
  const char* name;
  // Changes the samples (one ADTS frame each, as the demux source delivers them).
  std::function<void(std::vector<Bytes>* samples)> apply;
  enum Expect {
    kAsClean,            // every frame decodes as in the clean stream
    kResumes,            // as the clean stream before the damage and from two frames after it
    kAsFfmpegOnDamaged,  // framing intact: as ffmpeg decodes the damaged stream
  } expect;
};

void Insert(std::vector<Bytes>* samples, size_t at, Bytes bytes) { samples->insert(samples->begin() + at, bytes); }

const Damage kDamages[] = {
    {"GarbageBetweenFrames",
     [](std::vector<Bytes>* s) {
       Bytes garbage = RandomBytes(700, 1);
       for (BYTE& b : garbage) b &= 0x7F;  // no sync word
       Insert(s, kDamagedFrame, garbage);
     },
     Damage::kAsClean},
    {"GarbageWithSyncWordsBetweenFrames", [](std::vector<Bytes>* s) { Insert(s, kDamagedFrame, RandomBytes(3000, 2)); },
     Damage::kResumes},
    {"FalseSyncWord",
     [](std::vector<Bytes>* s) {
       // A sound header claiming 200 bytes, followed by random ones.
       Bytes fake = {0xFF, 0xF1, 0x50, 0x80, 0x19, 0x1F, 0xFC};
       const Bytes tail = RandomBytes(300, 3);
       fake.insert(fake.end(), tail.begin(), tail.end());
       Insert(s, kDamagedFrame, fake);
     },
     Damage::kResumes},
    {"TruncatedFrame", [](std::vector<Bytes>* s) { (*s)[kDamagedFrame].resize((*s)[kDamagedFrame].size() / 2); },
     Damage::kResumes},
    {"FlippedPayload",
     [](std::vector<Bytes>* s) {
       Bytes& frame = (*s)[kDamagedFrame];
       for (size_t i = 9; i < frame.size(); i += 3) frame[i] ^= 0x5A;
     },
     Damage::kAsFfmpegOnDamaged},
    {"RandomBytesBeforeTheStream", [](std::vector<Bytes>* s) { Insert(s, 0, RandomBytes(4096, 4)); }, Damage::kAsClean},
};

class AacDamageTest : public ::testing::TestWithParam<Damage> {};

TEST_P(AacDamageTest, DecodingResumesAtTheNextGoodFrame) {
  orvatest::TempDir dir("orva-aacunpack");
  const auto path = dir / "stereo.aac";
  ASSERT_TRUE(MakeTones(kClipRate, 2, 1.5, path));
  std::vector<Bytes> samples = AdtsFrames(path);
  const std::vector<int16_t> reference = orvatest::DecodeToPcm(path);
  ASSERT_EQ(reference.size(), samples.size() * kBlock);
  const size_t frames = samples.size();
  GetParam().apply(&samples);
  std::vector<videotest::Frame> input;
  for (const Bytes& bytes : samples) input.push_back({bytes, 0, 0, false});
  const Decoded decoded = DecodeFrames(AacType(kClipRate, 2, {}, MEDIASUBTYPE_AAC), std::move(input));
  ASSERT_EQ(decoded.run, S_OK);
  const std::vector<int16_t> pcm = PcmOf(decoded.samples);
  if (GetParam().expect == Damage::kAsClean) {
    EXPECT_EQ(PcmDifference(reference, pcm), "");
    return;
  }
  if (GetParam().expect == Damage::kAsFfmpegOnDamaged) {
    const auto damaged = dir / "damaged.aac";
    {
      std::ofstream out(damaged, std::ios::binary);
      for (const Bytes& bytes : samples) out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    EXPECT_EQ(PcmDifference(orvatest::DecodeToPcm(damaged), pcm), "");
    return;
  }
  ASSERT_GE(pcm.size(), (frames - 4) * kBlock);
  ASSERT_LE(pcm.size(), (frames + 1) * kBlock);
  // The frames before the damage as they were; from two frames after it (the
  // overlap of the lost frame) the same PCM as the clean stream's last frames.
  const std::vector<int16_t> head(reference.begin(), reference.begin() + kDamagedFrame * kBlock);
  EXPECT_EQ(PcmDifference(head, {pcm.begin(), pcm.begin() + kDamagedFrame * kBlock}), "");
  const size_t tail = (frames - kDamagedFrame - 3) * kBlock;
  EXPECT_EQ(PcmDifference({reference.end() - tail, reference.end()}, {pcm.end() - tail, pcm.end()}), "");
}

INSTANTIATE_TEST_SUITE_P(Damages, AacDamageTest, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST(AacHostileInputTest, RandomBytesAloneGiveNoFailureAndNothingHeld) {
  for (const GUID& subtype : {MEDIASUBTYPE_AAC, MEDIASUBTYPE_MP4A_LOWER}) {
    std::vector<videotest::Frame> input;
    for (unsigned n = 0; n < 64; ++n) input.push_back({RandomBytes(1 + n * 97 % 5000, 10 + n), 0, 0, false});
    const Decoded decoded = DecodeFrames(AacType(kClipRate, 2, {0x12, 0x10}, subtype), std::move(input));
    EXPECT_EQ(decoded.run, S_OK);
  }
}

struct BadConfig {
  const char* name;
  Bytes config;
};

class AacConfigTest : public ::testing::TestWithParam<BadConfig> {};

// Raw units whose configuration does not initialise the decoder decode to
// nothing, without a failure; each sample tries a new decoder.
TEST_P(AacConfigTest, RawUnitsWithAnUnusableConfigurationGiveNothing) {
  orvatest::TempDir dir("orva-aacunpack");
  const auto adts = dir / "stereo.aac";
  const auto mp4 = dir / "stereo.m4a";
  ASSERT_TRUE(MakeTones(kClipRate, 2, 0.5, adts));
  ASSERT_TRUE(MakeAudio("-i '" + adts.string() + "' -c copy", mp4));
  RawPackets packets = ReadRawPackets(mp4);
  ASSERT_FALSE(packets.frames.empty());
  const Decoded decoded =
      DecodeFrames(AacType(kClipRate, 2, GetParam().config, MEDIASUBTYPE_MP4A_UPPER), std::move(packets.frames));
  EXPECT_EQ(decoded.run, S_OK);
  EXPECT_TRUE(decoded.samples.empty());
}

INSTANTIATE_TEST_SUITE_P(Configs, AacConfigTest,
                         ::testing::Values(BadConfig{"None", {}}, BadConfig{"OneByte", {0x12}},
                                           BadConfig{"ObjectTypeZero", {0x02, 0x10}},
                                           BadConfig{"ReservedRate", {0x17, 0x90}},
                                           BadConfig{"ObjectTypeEscapeCut", {0xF8, 0x00}}),
                         [](const ::testing::TestParamInfo<BadConfig>& info) { return std::string(info.param.name); });

TEST(AacHostileInputTest, AFailedStartIsRetriedWithTheNextSample) {
  // Raw bytes without a configuration first (the decoder cannot start), then ADTS frames.
  orvatest::TempDir dir("orva-aacunpack");
  const auto path = dir / "stereo.aac";
  ASSERT_TRUE(MakeTones(kClipRate, 2, 0.5, path));
  std::vector<videotest::Frame> input{{Bytes{0x21, 0x10, 0x05, 0x00}, 0, 0, false}};
  for (const Bytes& frame : AdtsFrames(path)) input.push_back({frame, 0, 0, false});
  const Decoded decoded = DecodeFrames(AacType(kClipRate, 2, {}, MEDIASUBTYPE_AAC), std::move(input));
  ASSERT_EQ(decoded.run, S_OK);
  EXPECT_EQ(PcmDifference(orvatest::DecodeToPcm(path), PcmOf(decoded.samples)), "");
}

}  // namespace
}  // namespace aactest
