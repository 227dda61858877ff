// The PES header that opens each media access unit in the transport stream.
#pragma once

#include "winbase/types.h"
#include "writer/media_packet.h"

inline constexpr int kMaxPesHeaderSize = 19;

// Writes the header of `unit` into `out` (at least kMaxPesHeaderSize bytes)
// and answers its length: 14 with a PTS alone (presentation equals decode
// time, or only one of them is known), 19 with PTS and DTS, 9 with neither.
// Video (stream_id 0xE0) leaves PES_packet_length 0 (unbounded); audio
// (0xC0) gives the real length, or 0 for a unit too long to describe.
int WritePesHeader(BYTE* out, bool video, const BS::MediaPacket& unit);
