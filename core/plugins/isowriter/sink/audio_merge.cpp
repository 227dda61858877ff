/*
 * Puts the PCM samples of several inputs side by side in one interleaved buffer. MergeableFrames
 * gives the frame count that every input can supply, and MergeFrames copies that many frames, one
 * input after the other, through ReadSample24 and WriteSample, which meet on a signed 24-bit
 * scale. Nothing is kept between calls, so the caller moves the inputs' data pointers itself.
 */
#include "core/plugins/isowriter/sink/audio_merge.h"

#include <algorithm>
#include <limits>

namespace {

// A sample as a signed value on the 24-bit scale.
int32_t ReadSample24(const BYTE* at, LONG bits) {
  if (bits == 16) return static_cast<int16_t>(at[0] | at[1] << 8) * 256;
  // The three bytes fill the top of a 32-bit word so that the shift back down brings the sign
  // along: FF FF FF becomes 0xFFFFFF00 and then -1.
  if (bits == 24) return static_cast<int32_t>(static_cast<uint32_t>(at[0] << 8 | at[1] << 16 | at[2] << 24)) >> 8;
  return 0;
}

void WriteSample(BYTE* at, int32_t sample24, LONG bits) {
  if (bits == 16) {
    const int32_t sample = sample24 >> 8;
    at[0] = static_cast<BYTE>(sample);
    at[1] = static_cast<BYTE>(sample >> 8);
  } else {
    at[0] = static_cast<BYTE>(sample24);
    at[1] = static_cast<BYTE>(sample24 >> 8);
    at[2] = static_cast<BYTE>(sample24 >> 16);
  }
}

LONG FrameBytes(const MergeInput& input) { return input.channels * input.bitsPerSample / 8; }

}  // namespace

LONG MergeableFrames(std::span<const MergeInput> inputs) {
  LONG frames = inputs.empty() ? 0 : std::numeric_limits<LONG>::max();
  for (const MergeInput& input : inputs) {
    const LONG frameBytes = FrameBytes(input);
    // Part of a frame does not count: 103 bytes of 16-bit stereo give 25 frames. An input with a
    // frame size of 0 gives 0 and so holds back the whole merge.
    frames = std::min(frames, frameBytes > 0 ? input.bytes / frameBytes : 0);
  }
  return frames;
}

void MergeFrames(std::span<const MergeInput> inputs, LONG frames, LONG outChannels, LONG outBits, BYTE* out) {
  const LONG outSampleBytes = outBits / 8;
  LONG firstChannel = 0;
  for (const MergeInput& input : inputs) {
    const LONG inSampleBytes = input.bitsPerSample / 8;
    // Zero or negative once earlier inputs have filled the output's channels; the copy loop then
    // does nothing, so surplus channels are dropped instead of running into the next frame.
    const LONG channels = std::min(input.channels, outChannels - firstChannel);
    for (LONG frame = 0; frame < frames; ++frame) {
      const BYTE* from = input.data + frame * FrameBytes(input);
      BYTE* to = out + (frame * outChannels + firstChannel) * outSampleBytes;
      for (LONG channel = 0; channel < channels; ++channel) {
        WriteSample(to + channel * outSampleBytes, ReadSample24(from + channel * inSampleBytes, input.bitsPerSample),
                    outBits);
      }
    }
    firstChannel += input.channels;
  }
}

LONGLONG MergedTimeMs(LONGLONG frames, LONG sampleRate) { return sampleRate > 0 ? frames * 1000 / sampleRate : 0; }
