// Interleaving the PCM of several audio tracks into one multichannel track:
// the tracks' channels side by side, each sample converted to the output's
// sample size (16-bit samples scaled up to 24 bits and 24-bit samples down
// to 16, as signed values).
//
// Pure code.
#pragma once

#include <cstdint>
#include <span>

#include "winbase/types.h"

struct MergeInput {
  const BYTE* data;  // the first sample frame not yet merged
  LONG bytes;        // bytes from `data` to the end of the unit
  LONG channels;
  LONG bitsPerSample;  // 16 or 24; other sizes give silence
};

// Whole sample frames every input still holds: the smallest count.
LONG MergeableFrames(std::span<const MergeInput> inputs);

// Writes `frames` sample frames of `outChannels` channels of `outBits` (16 or
// 24) bits to `out`: the inputs' channels in input order, from channel 0.
void MergeFrames(std::span<const MergeInput> inputs, LONG frames, LONG outChannels, LONG outBits, BYTE* out);

// Milliseconds from the start for `frames` sample frames at `sampleRate`
// (0 for a rate of 0 or less).
LONGLONG MergedTimeMs(LONGLONG frames, LONG sampleRate);
