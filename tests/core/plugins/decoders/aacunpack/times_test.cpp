// Times of the decoded blocks: ADTS samples of eight frames with only the
// first timed give every frame ffprobe's time, 1024 samples apart, each
// stopping where the next starts; a discontinuity without a time starts
// again at 0; samples without times follow on from the last one.
#include <gtest/gtest.h>

#include "aac_fixture.h"
#include "core/plugins/decoders/aacunpack/aac_audio_decoder.h"
#include "support/temp_dir.h"

namespace aactest {
namespace {

constexpr int kRate = 44100;

std::vector<Bytes> StereoFrames(const orvatest::TempDir& dir, std::filesystem::path* file = nullptr) {
  const auto path = dir / "stereo.aac";
  EXPECT_TRUE(MakeTones(kRate, 2, 1.0, path));
  if (file) *file = path;
  return AdtsFrames(path);
}

// `count` frames from `first` in one sample.
videotest::Frame SampleOf(const std::vector<Bytes>& frames, size_t first, size_t count) {
  videotest::Frame sample;
  for (size_t n = first; n < first + count && n < frames.size(); ++n) {
    sample.bytes.insert(sample.bytes.end(), frames[n].begin(), frames[n].end());
  }
  return sample;
}

REFERENCE_TIME FrameTime(long long frames) { return (frames * 1024 * 10000000LL + kRate / 2) / kRate; }

CMediaType AdtsType() { return AacType(kRate, 2, {}, MEDIASUBTYPE_AAC); }

TEST(AacTimesTest, SamplesOfEightFramesTimedOnlyAtTheFirstGiveFfprobesFrameTimes) {
  orvatest::TempDir dir("orva-aacunpack");
  std::filesystem::path file;
  const std::vector<Bytes> frames = StereoFrames(dir, &file);
  const std::vector<double> probed = ProbeFrameTimes(file);
  ASSERT_EQ(probed.size(), frames.size());
  std::vector<videotest::Frame> samples;
  for (size_t first = 0; first < frames.size(); first += 8) {
    videotest::Frame sample = SampleOf(frames, first, 8);
    sample.start = std::llround(probed[first] * 1e7);
    sample.stop = sample.start + 1;
    samples.push_back(std::move(sample));
  }
  const Decoded decoded = DecodeFrames(AdtsType(), std::move(samples));
  ASSERT_EQ(decoded.run, S_OK);
  ASSERT_EQ(decoded.samples.size(), probed.size());
  for (size_t n = 0; n < probed.size(); ++n) {
    const videotest::Received& block = decoded.samples[n];
    EXPECT_NEAR(block.start / 1e7, probed[n], 1e-6) << "frame " << n;
    // 1024 samples long; ffprobe's six decimals put each sample's time within 5 units of the frame count's.
    EXPECT_NEAR(block.stop - block.start, FrameTime(1), 1) << "frame " << n;
    EXPECT_NEAR(block.start, FrameTime(static_cast<long long>(n)), 5) << "frame " << n;
    EXPECT_EQ(block.bytes.size(), 1024u * 2 * 2);
    EXPECT_TRUE(block.sync);
  }
}

TEST(AacTimesTest, ADiscontinuityWithoutATimeStartsAgainAtZeroAndUntimedSamplesFollowOn) {
  orvatest::TempDir dir("orva-aacunpack");
  const std::vector<Bytes> frames = StereoFrames(dir);
  ASSERT_GE(frames.size(), 16u);
  std::vector<videotest::Frame> samples;
  samples.push_back(SampleOf(frames, 0, 4));
  samples.back().start = 10000000;  // 1 s
  samples.push_back(SampleOf(frames, 4, 4));
  samples.back().timed = false;
  samples.push_back(SampleOf(frames, 8, 4));
  samples.back().timed = false;
  samples.back().discontinuity = true;
  samples.push_back(SampleOf(frames, 12, 4));
  samples.back().timed = false;
  const Decoded decoded = DecodeFrames(AdtsType(), std::move(samples));
  ASSERT_EQ(decoded.run, S_OK);
  // The first frame is held until the second one's header confirms it, so every frame comes.
  ASSERT_EQ(decoded.samples.size(), 16u);
  for (size_t n = 0; n < 8; ++n) EXPECT_EQ(decoded.samples[n].start, 10000000 + FrameTime(n)) << n;
  for (size_t n = 8; n < 16; ++n) EXPECT_EQ(decoded.samples[n].start, FrameTime(n - 8)) << n;
}

TEST(AacTimesTest, AFrameCutAcrossTwoSamplesKeepsTheTimeOfTheSampleItBeganIn) {
  orvatest::TempDir dir("orva-aacunpack");
  const std::vector<Bytes> frames = StereoFrames(dir);
  // Frames 0-2 and half of frame 3 at 1 s; the rest of frame 3 and frames 4-5 at 5 s.
  videotest::Frame first = SampleOf(frames, 0, 3);
  const size_t half = frames[3].size() / 2;
  first.bytes.insert(first.bytes.end(), frames[3].begin(), frames[3].begin() + half);
  first.start = 10000000;
  videotest::Frame second;
  second.bytes.assign(frames[3].begin() + half, frames[3].end());
  const videotest::Frame rest = SampleOf(frames, 4, 3);
  second.bytes.insert(second.bytes.end(), rest.bytes.begin(), rest.bytes.end());
  second.start = 50000000;
  const Decoded decoded = DecodeFrames(AdtsType(), {first, second});
  ASSERT_EQ(decoded.run, S_OK);
  ASSERT_EQ(decoded.samples.size(), 7u);
  const REFERENCE_TIME expected[] = {
      10000000 + FrameTime(0), 10000000 + FrameTime(1), 10000000 + FrameTime(2), 10000000 + FrameTime(3), 50000000,
      50000000 + FrameTime(1), 50000000 + FrameTime(2)};
  for (size_t n = 0; n < 7; ++n) EXPECT_EQ(decoded.samples[n].start, expected[n]) << n;
}

}  // namespace
}  // namespace aactest
