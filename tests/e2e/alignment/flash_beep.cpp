/*
 * Generates the pictures and the sound of the fixture from the same whole seconds, so that any
 * offset measured later comes from the encoding, writing or decoding. The beep's waveform has one
 * source, used both to fill the PCM and as the pattern searched for in the decoded sound.
 */
#include "flash_beep.h"

#include <cmath>
#include <numbers>

#include "strmbase/uuids.h"

namespace alignment {
namespace {

constexpr double kBeepSeconds = 0.02;
constexpr double kSweepFromHz = 500;
constexpr double kSweepToHz = 4000;
constexpr double kBeepLevel = 0.5;
// In units of 100 ns: 400000, or 40 ms.
constexpr REFERENCE_TIME kFrameInterval = 10000000 / kFramesPerSecond;

}  // namespace

CMediaType PictureType() { return videotest::VideoType(MEDIASUBTYPE_I420, kWidth, kHeight, false, kFrameInterval); }

std::vector<videotest::Frame> FlashPictures() {
  constexpr size_t kLuma = kWidth * kHeight;
  std::vector<videotest::Frame> frames;
  for (int i = 0; i < kSeconds * kFramesPerSecond; ++i) {
    videotest::Frame frame;
    // 128 in the chroma planes means no colour; only the luma, filled next, tells a flash from
    // black.
    frame.bytes.assign(kLuma * 3 / 2, 128);
    std::fill_n(frame.bytes.begin(), kLuma, i % kFramesPerSecond == 0 ? 235 : 16);
    frame.start = i * kFrameInterval;
    frame.stop = frame.start + kFrameInterval;
    frames.push_back(std::move(frame));
  }
  return frames;
}

std::vector<float> Beep(int rate) {
  const int length = static_cast<int>(kBeepSeconds * rate);
  const double sweep = (kSweepToHz - kSweepFromHz) / kBeepSeconds;  // Hz per second
  std::vector<float> beep(static_cast<size_t>(length));
  for (int n = 0; n < length; ++n) {
    const double t = double(n) / rate;
    // The phase is the integral of the rising frequency, hence the half: 500 Hz at the start, 4000
    // Hz after 20 ms.
    beep[n] = static_cast<float>(std::sin(2 * std::numbers::pi * (kSweepFromHz * t + sweep * t * t / 2)));
  }
  return beep;
}

std::vector<int16_t> BeepPcm(int rate, int channels) {
  std::vector<int16_t> pcm(static_cast<size_t>(kSeconds) * rate * channels, 0);
  const std::vector<float> beep = Beep(rate);
  for (int second = 0; second < kSeconds; ++second) {
    for (size_t n = 0; n < beep.size(); ++n) {
      // Half of full scale leaves headroom for the encoders' overshoot.
      const auto value = static_cast<int16_t>(std::lround(beep[n] * kBeepLevel * 32767));
      for (int c = 0; c < channels; ++c) pcm[(size_t(second) * rate + n) * channels + c] = value;
    }
  }
  return pcm;
}

}  // namespace alignment
