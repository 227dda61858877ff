/*
 * Walks interleaved PCM sample by sample, scaling, metering, clamping and writing in one pass.
 * ProcessPcm picks the sample type, and the Process template takes from it how bytes are read,
 * written and limited, so both widths share one loop. The frame count has to come from
 * FramesToProcess or an equal calculation, since the loop itself does not check the buffer sizes.
 */
#include "core/plugins/processing/gainstage/pcm_gain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// One sample type: how it is read as a signed value, its range and its level scale.
struct Pcm16 {
  static constexpr int kBytes = 2;
  static constexpr double kMin = -32768;
  static constexpr double kMax = 32767;
  static constexpr int64_t kLevelScale = 1;
  static int Read(const BYTE* at) {
    int16_t value;
    // Copied bytewise because the buffer pointer need not be aligned for int16_t.
    std::memcpy(&value, at, sizeof value);
    return value;
  }
  static void Write(BYTE* at, int value) {
    const auto sample = static_cast<int16_t>(value);
    std::memcpy(at, &sample, sizeof sample);
  }
};

struct Pcm8 {
  static constexpr int kBytes = 1;
  static constexpr double kMin = -128;
  static constexpr double kMax = 127;
  static constexpr int64_t kLevelScale = 256;  // 8-bit full scale onto the 16-bit one
  // Shifts 0..255 to -128..127, so that the gain scales around silence.
  static int Read(const BYTE* at) { return *at - 128; }
  static void Write(BYTE* at, int value) { *at = static_cast<BYTE>(value + 128); }
};

struct LevelSums {
  std::array<int64_t, kVolumeChannels> sum{};
  std::array<int64_t, kVolumeChannels> peak{};

  void Add(int channel, double scaled, int64_t scale) {
    if (channel >= kVolumeChannels) return;
    // The fraction is cut before scaling: an 8-bit -128 at gain 1 gives 128 x 256 = 32768.
    const int64_t level = std::llabs(static_cast<int64_t>(scaled)) * scale;
    sum[channel] += level;
    peak[channel] = std::max(peak[channel], level);
  }

  AudioLevels Finish(std::size_t frames) const {
    AudioLevels levels{};
    for (int c = 0; c < kVolumeChannels; ++c) {
      levels.avg[c] = static_cast<LONG>(sum[c] / static_cast<int64_t>(frames));
      levels.max[c] = static_cast<LONG>(std::min<int64_t>(peak[c], INT32_MAX));
    }
    return levels;
  }
};

template <class Sample>
AudioLevels Process(const BYTE* in, BYTE* out, std::size_t frames, int channels, bool mono, const LinearGains& gains) {
  LevelSums sums;
  for (std::size_t frame = 0; frame < frames; ++frame) {
    int mixed = 0;
    for (int c = 0; c < channels; ++c) {
      const double scaled = Sample::Read(in) * gains[c < kVolumeChannels ? c : 0];
      in += Sample::kBytes;
      sums.Add(c, scaled, Sample::kLevelScale);
      // Metering comes first, so a 16-bit 20000 at gain 2 counts as level 40000 but is written as
      // 32767.
      const int clamped = static_cast<int>(std::clamp(scaled, Sample::kMin, Sample::kMax));
      if (mono) {
        mixed += clamped;
      } else {
        Sample::Write(out, clamped);
        out += Sample::kBytes;
      }
    }
    if (mono) {
      // The mean of clamped samples stays within the range, so no second clamp is needed; 32767
      // and -1 give 16383.
      Sample::Write(out, mixed / channels);
      out += Sample::kBytes;
    }
  }
  // Finish divides by the frame count, so an empty buffer must not reach it.
  return frames ? sums.Finish(frames) : AudioLevels{};
}

}  // namespace

std::size_t FramesToProcess(long inputLength, long outputSize, int inputBlock, int outputBlock) {
  if (inputBlock < 1 || outputBlock < 1 || inputLength < 0 || outputSize < 0) return 0;
  return static_cast<std::size_t>(std::min(inputLength / inputBlock, outputSize / outputBlock));
}

AudioLevels ProcessPcm(const BYTE* in, BYTE* out, std::size_t frames, const PcmFormat& format, bool mono,
                       const LinearGains& gains) {
  // The mono mean divides by the channel count.
  if (format.channels < 1) return AudioLevels{};
  if (format.bitsPerSample == 8) return Process<Pcm8>(in, out, frames, format.channels, mono, gains);
  return Process<Pcm16>(in, out, frames, format.channels, mono, gains);
}
