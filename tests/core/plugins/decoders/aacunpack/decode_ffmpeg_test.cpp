// aacunpack against ffmpeg on ffmpeg-made AAC-LC (encoder defaults, priming
// included): as ADTS through the demux source and as the MP4 file's raw
// access units with its AudioSpecificConfig, the PCM equals ffmpeg's decode;
// each tone of a 5.1 file leaves in the channel its mask names.
#include <gtest/gtest.h>

#include <cmath>

#include "aac_fixture.h"
#include "core/plugins/decoders/aacunpack/aac_audio_decoder.h"
#include "support/audio_compare.h"
#include "support/temp_dir.h"

namespace aactest {
namespace {

struct Config {
  const char* name;
  int rate;
  int channels;
};

class AacFfmpegTest : public ::testing::TestWithParam<Config> {
 protected:
  std::filesystem::path MakeAdts() {
    const Config& config = GetParam();
    const auto path = dir_ / "tones.aac";
    EXPECT_TRUE(MakeTones(config.rate, config.channels, 1.0, path));
    return path;
  }

  orvatest::TempDir dir_{"orva-aacunpack"};
};

TEST_P(AacFfmpegTest, AdtsThroughTheDemuxSourceEqualsFfmpeg) {
  const auto path = MakeAdts();
  const Decoded decoded = DecodeFile(path);
  ASSERT_EQ(decoded.run, S_OK);
  const std::vector<int16_t> reference = orvatest::DecodeToPcm(path);
  ASSERT_FALSE(reference.empty());
  EXPECT_EQ(PcmDifference(reference, PcmOf(decoded.samples)), "");
}

TEST_P(AacFfmpegTest, RawUnitsWithTheAudioSpecificConfigEqualFfmpeg) {
  const Config& config = GetParam();
  const auto adts = MakeAdts();
  const auto mp4 = dir_ / "tones.m4a";
  ASSERT_TRUE(MakeAudio("-i '" + adts.string() + "' -c copy", mp4));
  RawPackets packets = ReadRawPackets(mp4);
  ASSERT_GE(packets.config.size(), 2u);
  ASSERT_FALSE(packets.frames.empty());
  const Decoded decoded = DecodeFrames(AacType(config.rate, config.channels, packets.config, MEDIASUBTYPE_MP4A_LOWER),
                                       std::move(packets.frames));
  ASSERT_EQ(decoded.run, S_OK);
  // The MP4 file holds the ADTS file's frames: ffmpeg's decode of those keeps the priming.
  EXPECT_EQ(PcmDifference(orvatest::DecodeToPcm(adts), PcmOf(decoded.samples)), "");
}

INSTANTIATE_TEST_SUITE_P(Clips, AacFfmpegTest,
                         ::testing::Values(Config{"mono44100", 44100, 1}, Config{"mono48000", 48000, 1},
                                           Config{"stereo44100", 44100, 2}, Config{"stereo48000", 48000, 2},
                                           Config{"surround44100", 44100, 6}, Config{"surround48000", 48000, 6}),
                         [](const ::testing::TestParamInfo<Config>& info) { return std::string(info.param.name); });

// The power of `hz` in one channel of interleaved PCM (Goertzel).
double PowerAt(const std::vector<int16_t>& pcm, int channels, int channel, int rate, double hz) {
  const double k = 2.0 * std::cos(2.0 * M_PI * hz / rate);
  double s1 = 0.0, s2 = 0.0;
  for (size_t i = channel; i < pcm.size(); i += channels) {
    const double s0 = pcm[i] + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - k * s1 * s2;
}

TEST(AacDecodeTest, EachToneOfASurroundFileLeavesInTheChannelItsMaskNames) {
  orvatest::TempDir dir("orva-aacunpack");
  const auto path = dir / "surround.aac";
  ASSERT_TRUE(MakeTones(48000, 6, 1.0, path));
  const Decoded decoded = DecodeFile(path);
  ASSERT_EQ(decoded.run, S_OK);
  ASSERT_EQ(decoded.output.FormatLength(), sizeof(WAVEFORMATEXTENSIBLE));
  EXPECT_EQ(reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(decoded.output.Format())->dwChannelMask, 0x3Fu);
  const std::vector<int16_t> pcm = PcmOf(decoded.samples);
  ASSERT_GT(pcm.size(), 6u * 40000);
  const char* names[] = {"FL", "FR", "FC", "LFE", "BL", "BR"};
  for (int channel = 0; channel < 6; ++channel) {
    const double own = PowerAt(pcm, 6, channel, 48000, ToneHz(6, channel));
    for (int other = 0; other < 6; ++other) {
      if (other == channel) continue;
      EXPECT_GT(own, 100.0 * PowerAt(pcm, 6, channel, 48000, ToneHz(6, other)))
          << names[channel] << " holds the tone of " << names[other];
    }
  }
}

}  // namespace
}  // namespace aactest
