// The synthetic capture devices, always present so that every graph runs on
// a machine without hardware: a test pattern (moving bars with a frame
// counter; YUY2, I420 and RGB24 at the standard sizes up to 1920x1080, 1 to
// 60 frames/s) and a test tone (a 1 kHz sine in 16-bit PCM, mono or stereo,
// 44100 or 48000 Hz). Both pace themselves by the graph clock: frame n (or
// the audio block that ends at stream time t) is delivered when the stream
// time reaches it, and a source that fell behind skips to the present.
#pragma once

#include <memory>

#include "capture/capture_stream.h"

namespace capture {

inline constexpr wchar_t kTestPatternName[] = L"Test Pattern";
inline constexpr wchar_t kTestToneName[] = L"Test Tone";
inline constexpr int kTestToneHz = 1000;

std::unique_ptr<Stream> MakeTestPatternStream();
std::unique_ptr<Stream> MakeTestToneStream();

}  // namespace capture
