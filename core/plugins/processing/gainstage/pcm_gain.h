// Gain, mono mix-down and level measurement of interleaved PCM: 16-bit
// signed samples, or 8-bit unsigned ones (128 is silence). Pure code: no
// locks, no clock, no filter framework.
#pragma once

#include <array>
#include <cstddef>

#include "core/plugins/processing/gainstage/gainstage_interfaces.h"
#include "winbase/types.h"

using LinearGains = std::array<double, kVolumeChannels>;

struct PcmFormat {
  int channels = 0;
  int bitsPerSample = 0;  // 8 or 16
};

// How many sample frames of an input buffer are processed into an output
// buffer of `outputSize` bytes: every whole frame of the input, as far as the
// output holds them (a mono output block is one sample). 0 when a block size
// is 0.
std::size_t FramesToProcess(long inputLength, long outputSize, int inputBlock, int outputBlock);

// Processes `frames` frames of `in` into `out`: each sample is multiplied by
// its channel's gain (channels past the sixth take channel 0's) and clamped
// to the sample range (truncated toward zero); with `mono` the frame becomes
// one sample, the mean of its clamped samples. Returns the levels of the
// first six channels, the mean and the peak of |gain x sample| before
// clamping, on the 16-bit scale; channels the format lacks read 0.
AudioLevels ProcessPcm(const BYTE* in, BYTE* out, std::size_t frames, const PcmFormat& format, bool mono,
                       const LinearGains& gains);
