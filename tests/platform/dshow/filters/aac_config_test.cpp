#include "dshow/filters/aac_config.h"

#include <gtest/gtest.h>

#include <vector>

namespace dshowfilters {
namespace {

TEST(AacConfig, ParsesAudioSpecificConfigs) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    AacConfig expected;
  };
  const Case cases[] = {
      {{0x11, 0x90}, {2, 3, 2}},               // LC, 48 kHz, stereo
      {{0x12, 0x08}, {2, 4, 1}},               // LC, 44.1 kHz, mono
      {{0x13, 0x88}, {2, 7, 1}},               // LC, 22.05 kHz, mono (trailing bits)
      {{0x2B, 0x92, 0x08, 0x00}, {2, 7, 2}},   // explicit SBR over LC at 22.05 kHz
      {{0xF8, 0x20, 0x00}, {33, 0, 0}},        // escaped object type 33
  };
  for (const Case& c : cases) {
    const auto config = ParseAudioSpecificConfig(c.bytes);
    ASSERT_TRUE(config.has_value()) << int(c.bytes[0]);
    EXPECT_EQ(config->objectType, c.expected.objectType) << int(c.bytes[0]);
    EXPECT_EQ(config->frequencyIndex, c.expected.frequencyIndex) << int(c.bytes[0]);
    EXPECT_EQ(config->channelConfig, c.expected.channelConfig) << int(c.bytes[0]);
  }
}

TEST(AacConfig, RefusesShortOrExplicitRateConfigs) {
  const std::vector<std::uint8_t> cases[] = {
      {},
      {0x11},                          // cut inside the rate
      {0x17, 0x80, 0x00, 0x00, 0x10},  // explicit 24-bit sampling rate
      {0x2B, 0x92},                    // SBR cut inside its extension rate
  };
  for (const auto& bytes : cases) EXPECT_FALSE(ParseAudioSpecificConfig(bytes).has_value()) << bytes.size();
}

TEST(AacConfig, MakesTwoByteConfig) {
  EXPECT_EQ(MakeAudioSpecificConfig({2, 3, 2}), (std::array<std::uint8_t, 2>{0x11, 0x90}));
  // Channel configuration 7 (8 channels) stays 7.
  EXPECT_EQ(MakeAudioSpecificConfig({2, 4, 7}), (std::array<std::uint8_t, 2>{0x12, 0x38}));
}

TEST(AacConfig, MakesAdtsHeader) {
  // LC, 44.1 kHz, stereo, 100-byte payload: frame length 107.
  EXPECT_EQ(MakeAdtsHeader({2, 4, 2}, 100),
            (std::array<std::uint8_t, 7>{0xFF, 0xF1, 0x50, 0x80, 0x0D, 0x7F, 0xFC}));
  // Largest frame: the 13-bit length is all ones.
  const auto largest = MakeAdtsHeader({1, 3, 7}, kMaxAdtsPayload);
  EXPECT_EQ(largest[2], 0x0D);  // profile 0, index 3, channel bit 1
  EXPECT_EQ(largest[3], 0xC3);  // channel bits 11, length bits 12..11
  EXPECT_EQ(largest[4], 0xFF);
  EXPECT_EQ(largest[5] >> 5, 7);
  EXPECT_TRUE(StartsWithAdtsHeader(largest));
}

TEST(AacConfig, TellsWhatAdtsCanCarry) {
  EXPECT_TRUE(FitsAdts({2, 3, 2}));
  EXPECT_TRUE(FitsAdts({4, 12, 7}));
  EXPECT_FALSE(FitsAdts({5, 3, 2}));
  EXPECT_FALSE(FitsAdts({0, 3, 2}));
  EXPECT_FALSE(FitsAdts({2, 13, 2}));
  EXPECT_EQ(FrequencyIndexOfRate(48000), 3);
  EXPECT_EQ(FrequencyIndexOfRate(7350), 12);
  EXPECT_EQ(FrequencyIndexOfRate(47999), -1);
  EXPECT_EQ(SampleRateOfIndex(4), 44100);
  EXPECT_EQ(SampleRateOfIndex(13), 0);
}

TEST(AacConfig, RecognisesAdtsHeaders) {
  const std::vector<std::uint8_t> adts = {0xFF, 0xF1, 0x50, 0x80, 0x0D, 0x7F, 0xFC};
  const std::vector<std::uint8_t> mpegAudio = {0xFF, 0xFB, 0x90, 0x64, 0, 0, 0};  // layer III
  const std::vector<std::uint8_t> raw = {0x21, 0x10, 0x05, 0x00, 0, 0, 0};
  EXPECT_TRUE(StartsWithAdtsHeader(adts));
  EXPECT_FALSE(StartsWithAdtsHeader(mpegAudio));
  EXPECT_FALSE(StartsWithAdtsHeader(raw));
  EXPECT_FALSE(StartsWithAdtsHeader(std::span(adts).first(6)));
}

}  // namespace
}  // namespace dshowfilters
