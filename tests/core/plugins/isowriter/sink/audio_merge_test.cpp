// Interleaving PCM tracks: channels side by side, sample sizes converted,
// times from the real sample rate.
#include "core/plugins/isowriter/sink/audio_merge.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<BYTE> Samples16(const std::vector<int16_t>& values) {
  std::vector<BYTE> bytes;
  for (int16_t v : values) bytes.insert(bytes.end(), {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8)});
  return bytes;
}

TEST(AudioMergeTest, TwoStereoTracksBecomeFourChannels) {
  const std::vector<BYTE> first = Samples16({1, 2, 3, 4});               // two frames: (1, 2), (3, 4)
  const std::vector<BYTE> second = Samples16({-1, -2, -3, -4, -5, -6});  // three frames
  const MergeInput inputs[] = {{first.data(), 8, 2, 16}, {second.data(), 12, 2, 16}};
  ASSERT_EQ(MergeableFrames(inputs), 2);
  std::vector<BYTE> out(2 * 4 * 2);
  MergeFrames(inputs, 2, 4, 16, out.data());
  EXPECT_EQ(out, Samples16({1, 2, -1, -2, 3, 4, -3, -4}));
}

TEST(AudioMergeTest, UnitsOf1920And3840BytesGive480Frames) {
  const std::vector<BYTE> shorter(1920), longer(3840);
  const MergeInput inputs[] = {{shorter.data(), 1920, 2, 16}, {longer.data(), 3840, 2, 16}};
  EXPECT_EQ(MergeableFrames(inputs), 480);
}

// 16-bit samples keep their sign and level in a 24-bit output and 24-bit
// ones lose their low byte in a 16-bit output.
TEST(AudioMergeTest, SampleSizesAreConvertedAsSignedValues) {
  const std::vector<BYTE> pcm16 = Samples16({-2, 0x1234});
  const std::vector<BYTE> pcm24 = {0x00, 0x00, 0x80, 0xFF, 0x34, 0x12};  // -8388608, 0x1234FF
  const MergeInput inputs[] = {{pcm16.data(), 4, 1, 16}, {pcm24.data(), 6, 1, 24}};
  std::vector<BYTE> wide(2 * 2 * 3);
  MergeFrames(inputs, 2, 2, 24, wide.data());
  EXPECT_EQ(wide, (std::vector<BYTE>{0x00, 0xFE, 0xFF, 0x00, 0x00, 0x80, 0x00, 0x34, 0x12, 0xFF, 0x34, 0x12}));
  std::vector<BYTE> narrow(2 * 2 * 2);
  MergeFrames(inputs, 2, 2, 16, narrow.data());
  EXPECT_EQ(narrow, Samples16({-2, -32768, 0x1234, 0x1234}));
}

TEST(AudioMergeTest, TimesFollowTheTracksRate) {
  EXPECT_EQ(MergedTimeMs(48000, 48000), 1000);
  EXPECT_EQ(MergedTimeMs(44100, 44100), 1000);
  EXPECT_EQ(MergedTimeMs(22050, 44100), 500);
  EXPECT_EQ(MergedTimeMs(100, 0), 0);
}

}  // namespace
