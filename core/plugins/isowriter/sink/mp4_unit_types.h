// What the MP4 sink reads from an access unit's bytes: the picture type of
// MPEG-1/2 video, IDR pictures of H.264, and whether a unit may start a new
// file.
//
// Pure code.
#pragma once

#include "writer/media_packet.h"

// MPEG-1/2 video (codec ids 6 to 9): the frame type from the first picture
// header (unknown without one) and its temporal reference. H.264: a unit
// holding an IDR slice becomes a sync unit, and a unit flagged as one without
// it (an open GOP's I picture) becomes unknown. Other codecs keep their type.
void RefineFrameType(BS::MediaPacket* unit, LONG codecId);

// Whether an H.264 unit holds a NAL unit of type 5 (an IDR slice) before its
// first non-IDR slice.
bool HoldsIdrSlice(const BYTE* data, LONG size);

// Whether a unit of a track of this kind and codec may start a file: audio
// always, H.264 with an IDR slice, MJPEG always, other video when it is a
// sync unit.
bool StartsFile(const BS::MediaPacket& unit, LONG trackKind, LONG codecId);

// The box writer's sample flags for a unit: sync 2, P 4, B 8, plus 0x800 for preroll.
uint32_t SampleFlags(const BS::MediaPacket& unit);
