// The MPEG audio polyphase analysis filter bank: 32 new samples in, one
// sample of each of the 32 subbands out, computed as the standard's
// windowing and matrixing steps over a 512-sample history. The window is a
// Kaiser-windowed low-pass prototype whose response at the band edge
// (pi/64) is -3 dB, so the bands add up again behind a standard decoder's
// synthesis. Pure code; one object per channel.
#pragma once

#include <array>
#include <cstdint>

namespace mediakit {

inline constexpr int kSubbands = 32;

class SubbandAnalysis {
 public:
  // `samples` holds 32 samples of one channel, `stride` apart (the channel
  // count of interleaved PCM), oldest first; `out` gets the subband samples
  // scaled to full scale 1.0.
  void Analyse(const int16_t* samples, int stride, float out[kSubbands]);
  void Reset() { history_.fill(0.0f); }

 private:
  std::array<float, 512> history_{};  // history_[0] is the newest sample
};

}  // namespace mediakit
