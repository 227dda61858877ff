// Volume and balance of 16-bit PCM as IBasicAudio gives them, in hundredths
// of a decibel: the volume from -10000 (silence) to 0 scales every channel;
// the balance lowers one side by its amount (positive lowers the left,
// negative the right; the right is the second channel of a stereo stream,
// every other channel counts as left). Pure code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "winbase/types.h"

// The volume (and the larger of the balance's sides) of silence.
inline constexpr LONG kPcmSilence = -10000;

void ApplyPcmVolume(int16_t* samples, size_t count, int channels, LONG volume, LONG balance);
