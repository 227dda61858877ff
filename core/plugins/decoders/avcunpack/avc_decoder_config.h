// The AVCDecoderConfigurationRecord (ISO/IEC 14496-15) the H.264 decoder
// builds from an MPEG2VIDEOINFO sequence header of length-prefixed input:
// NAL units each behind a 16-bit big-endian length. Pure code.
#pragma once

#include <vector>

#include "winbase/types.h"

// At most this many parameter sets of each kind are taken (the record's
// count fields hold 5 and 8 bits).
inline constexpr int kMaxConfigSps = 31;
inline constexpr int kMaxConfigPps = 255;

// Whether dwFlags names a NAL length size the record can tell: 1, 2 or 4
// bytes, or 0 for the default of 4.
bool IsNalLengthFlag(DWORD flags);

// The record: version 1, profile, compatibility and level from the last
// sequence parameter set longer than 3 bytes (else dwProfile or 0x40, 0x40,
// dwLevel or 13), the NAL length size from dwFlags, then the sequence and
// picture parameter sets of the header with their lengths; other units are
// left out. A length that runs past the header is cut to the bytes there.
std::vector<BYTE> BuildAvcDecoderConfig(const BYTE* header, size_t length, DWORD profile, DWORD level, DWORD flags);
