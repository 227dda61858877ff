// The synthetic capture devices, always present so that every graph runs on
// a machine without hardware: a test pattern (moving bars with a frame
// counter; YUY2, I420 and RGB24 at the standard sizes up to 1920x1080, 1 to
// 60 frames/s), a second one with the same formats showing four still
// quadrants of flat colour (for checks by region) and a test tone (a 1 kHz sine in 16-bit PCM, mono or stereo,
// 44100 or 48000 Hz). Both pace themselves by the graph clock: frame n (or
// the audio block that ends at stream time t) is delivered when the stream
// time reaches it. A reader that falls behind still gets what the device
// holds (its last 4 frames, a second of audio), as a capture device's
// buffers keep them; only what they could not hold is lost.
//
// Sync marks (the registry value kSyncMarksValue under kTestDevicesKey, 1
// on; read when a stream starts): the pattern is black with a white frame at
// each whole second of the stream clock (the frame whose time span holds
// it), and the tone is silent with a kSyncBeepMs beep starting at each whole
// second, so a recording shows how audio and video line up.
//
// Noise (the value kNoiseValue, 1 on; read when a stream starts): every
// picture of the moving bars gets fresh pseudo-random noise, so an encoder
// spends every bit it is allowed (a network test's load).
#pragma once

#include <memory>

#include "capture/capture_stream.h"

namespace capture {

inline constexpr wchar_t kTestPatternName[] = L"Test Pattern";
inline constexpr wchar_t kQuadrantsName[] = L"Test Pattern 2";
inline constexpr wchar_t kTestToneName[] = L"Test Tone";
inline constexpr int kTestToneHz = 1000;
inline constexpr int kTestPatternHeldFrames = 4;
inline constexpr wchar_t kTestDevicesKey[] = L"Software\\orvantis\\TestDevices";
inline constexpr wchar_t kSyncMarksValue[] = L"SyncMarks";
inline constexpr int kSyncBeepMs = 50;
inline constexpr wchar_t kNoiseValue[] = L"Noise";

// Whether the registry switches on one of the test devices' options (kSyncMarksValue, kNoiseValue).
bool TestDeviceOptionOn(const wchar_t* value);

std::unique_ptr<Stream> MakeTestPatternStream();
std::unique_ptr<Stream> MakeQuadrantsStream();
std::unique_ptr<Stream> MakeTestToneStream();

}  // namespace capture
