// libavcodec's decoded audio frames (any sample format, planar or not) to
// interleaved 16-bit PCM at a fixed rate and channel count, through
// libswresample. A frame of another rate or channel count than the target
// (HE-AAC's doubled rate, parametric stereo's second channel) is resampled
// or mixed to it; a frame of the target's count keeps its own channel order.
// Not thread-safe: its decoder calls it from one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "mediakit/umc_defs.h"

struct AVFrame;
struct SwrContext;

namespace mediakit {

class PcmConverter {
 public:
  PcmConverter() = default;
  ~PcmConverter();
  PcmConverter(const PcmConverter&) = delete;
  PcmConverter& operator=(const PcmConverter&) = delete;

  // The target: `rate` and `channels`, each 0 for "as the frame has it".
  void SetTarget(int rate, int channels);
  // Appends the frame's samples, converted, to `out` (interleaved sample frames).
  UMC::Status Convert(const AVFrame* frame, std::vector<int16_t>* out);
  // True once a frame needed its rate or channel count converted.
  bool Reshaped() const { return reshaped_; }
  int OutputRate() const { return outRate_; }
  int OutputChannels() const { return outChannels_; }

 private:
  bool Configure(const AVFrame* frame);
  void Reset();

  SwrContext* swr_ = nullptr;
  int targetRate_ = 0;
  int targetChannels_ = 0;
  // What the converter is set up for.
  int inFormat_ = -1;
  int inRate_ = 0;
  uint64_t inLayout_ = 0;
  int inChannels_ = 0;
  int outRate_ = 0;
  int outChannels_ = 0;
  bool reshaped_ = false;
};

}  // namespace mediakit
