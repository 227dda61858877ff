// The AAC encoder's options record (`AudioCodecOptions`, version 30, six
// 32-bit fields) as the engine fills it, and what each field means to the
// libavcodec AAC encoder behind the stand-in:
// - bitrate index 0..14 -> the upper bound of its range: 14 -> 8, 13 -> 16,
//   12 -> 24, 11 -> 32, 10 -> 56, 9 -> 64, 8 -> 80, 7 -> 96, 6 -> 128,
//   5 -> 160, 4 -> 192, 3 -> 224, 2 -> 256, 1 -> 320, 0 -> 384 kbit/s;
// - sampling-frequency index 0..11 (96000 .. 8000 Hz): the output rate; the
//   input is resampled when its rate differs;
// - stereo-mode code: 0 mixes down to mono, any other keeps the channels;
// - profile code: 1 AAC LC; the encoder makes LC only, so any other code
//   (3 is HE-AAC) is coded as LC, which is logged;
// - noise-shaping flag: temporal noise shaping on (1) or off (0).
// Pure code.
#pragma once

#include <cstdint>

#include "winbase/hresult.h"

struct AudioCodecOptions {
  int32_t bitrateIndex;
  int32_t samplingFrequencyIndex;
  int32_t stereoMode;
  int32_t reserved12;
  int32_t profile;
  int32_t noiseShaping;
};
static_assert(sizeof(AudioCodecOptions) == 24);
inline constexpr int kAudioCodecOptionsVersion = 30;

inline constexpr int kAacProfileLc = 1;
inline constexpr int kAacProfileHe = 3;

// The encoder's defaults: 128 kbit/s, 44100 Hz, channels kept, LC, noise shaping on.
AudioCodecOptions DefaultAudioCodecOptions();
// kbit/s of a bitrate index; 0 outside the table.
int AacBitrateKbps(int bitrateIndex);
// Whether every field is one the encoder can code.
bool IsValidAudioCodecOptions(const AudioCodecOptions& options);

// The interface's calls over the encoder's current options: E_POINTER for a
// null record, E_INVALIDARG for another version than 30 or (SetOptions) a
// field outside its table, which changes nothing.
HRESULT ReadAudioCodecOptions(const AudioCodecOptions& current, void* record, int version);
HRESULT ReadDefaultAudioCodecOptions(void* record, int version);
HRESULT WriteAudioCodecOptions(const void* record, int version, AudioCodecOptions* current);
