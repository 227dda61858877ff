// H.264 access units in Annex B form (start codes) and their conversion to the
// 4-byte length prefixes an MP4 sample carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/h264_nal_types.h"
#include "winbase/types.h"

// One NAL unit of an Annex B buffer: where its bytes start (behind the start
// code), how many there are, and the length of the start code before it.
struct AnnexBUnit {
  size_t offset;
  size_t size;
  BYTE startCodeLength;  // 3 or 4
};

// True when the buffer begins with the 4-byte start code 00 00 00 01.
bool H264_BeginsWithStartCode(const BYTE* data, size_t size);

// The NAL units of an Annex B buffer, in order. Bytes before the first start
// code belong to no unit. A unit ends where the next start code begins, less
// the zero bytes in front of it (the zero of a 4-byte code, stream padding).
// `units` is cleared first (a caller may keep it between access units).
void H264_SplitAnnexB(const BYTE* data, size_t size, std::vector<AnnexBUnit>* units);

// An access unit's NAL units, the ones its MP4 sample keeps, and the sample's
// size once they carry lengths.
struct AnnexBSample {
  std::vector<AnnexBUnit> units;
  std::vector<bool> keep;
  size_t size = 0;
};

// The NAL unit type of a unit's first byte; 0 for an empty unit.
int H264_UnitType(const BYTE* data, const AnnexBUnit& unit);

// Writes the units that `keep` marks true as {32-bit big-endian length, unit}
// to `out` and returns the bytes written. `out` may overlap `in` when it starts
// at least H264_LengthPrefixGrowth() bytes before it: the output then never
// overtakes input not yet read, so the conversion runs in place inside a
// sample buffer with that much room in front of the payload.
size_t H264_WriteLengthPrefixed(const BYTE* in, const std::vector<AnnexBUnit>& units, const std::vector<bool>& keep,
                                BYTE* out);

// The room in front of the input that H264_WriteLengthPrefixed needs: one byte
// per kept unit with a 3-byte start code.
size_t H264_LengthPrefixGrowth(const std::vector<AnnexBUnit>& units, const std::vector<bool>& keep);

// For a length-prefixed access unit: the number of leading bytes taken by up to
// two SEI units, each counted only when its 4-byte length is positive and
// leaves at least 8 more bytes behind it.
size_t H264_LeadingSeiBytes(const BYTE* data, size_t size);
