// The mixer's persisted state: the output size, the frame duration and the
// rectangles of the input pins, little-endian, field by field: width and
// height (32-bit signed), the duration (64-bit signed), the pin count n
// (32-bit signed) and n rectangles of four 32-bit signed edges. Pure code.
#pragma once

#include <vector>

#include "com/stream.h"
#include "winbase/types.h"

namespace framemix2 {

struct MixerSettings {
  LONG width = 0;
  LONG height = 0;
  LONGLONG duration = 0;
  std::vector<RECT> placements;
};

inline constexpr ULONG kSettingsHeaderBytes = 20;
inline constexpr ULONG kSettingsRectBytes = 16;

HRESULT WriteSettings(IStream* stream, const MixerSettings& settings);
// E_FAIL, with `settings` untouched, when the stream ends early or holds
// values the mixer cannot take: sides outside 1..8192, more than four
// rectangles, a duration outside 1..10,000,000.
HRESULT ReadSettings(IStream* stream, MixerSettings* settings);

}  // namespace framemix2
