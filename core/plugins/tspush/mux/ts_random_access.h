// Which access units are random access points, for the random_access_indicator
// of the packet that starts them.
#pragma once

#include "winbase/types.h"
#include "writer/media_packet.h"

// True for an H.264 unit whose first slice is an IDR slice, and for an MPEG-2
// video unit that begins with a sequence header: a decoder can start at either
// (ISO/IEC 13818-1 asks exactly this of a packet flagged as a random access
// point). Other I pictures may still be followed by pictures that refer to
// earlier ones, and audio frames need no flag; both give false.
bool IsRandomAccessUnit(LONG codecId, const BS::MediaPacket& unit);
