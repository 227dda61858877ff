// Building the capabilities of capture devices: a video capability of one
// subtype over a range of sizes and frame intervals, and 16-bit PCM audio
// capabilities.
#pragma once

#include <vector>

#include "capture/capture_stream.h"

namespace capture {

struct SizeRange {
  SIZE min;
  SIZE max;
  SIZE step;  // 1 (or 0) for any size between, min == max for one size
};

// The default type has the largest size and the first of `intervals` (fastest first, never empty).
Capability VideoCapability(const GUID& subtype, const SizeRange& sizes, std::vector<REFERENCE_TIME> intervals,
                           WORD compressedBitCount = 24);
// The same for one size.
Capability VideoCapability(const GUID& subtype, SIZE size, std::vector<REFERENCE_TIME> intervals);

CMediaType AudioMediaType(DWORD samplesPerSecond, WORD channels, WORD bitsPerSample = 16);
Capability AudioCapability(DWORD samplesPerSecond, WORD channels);

// The bytes of `milliseconds` of a PCM format, whole blocks.
LONG AudioBytes(const CMediaType& format, DWORD milliseconds);
// An audio capture buffer's length where the graph suggests none.
inline constexpr DWORD kDefaultAudioBlockMs = 20;

}  // namespace capture
