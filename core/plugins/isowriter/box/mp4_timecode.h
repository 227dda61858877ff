// The timecode track of the broadcast MOV modes: one 4-byte sample holding the
// first frame number, timed by the first track.
#pragma once

#include "core/plugins/isowriter/box/mp4_writer.h"

// A timecode track record (kind timecode, code "tmcd") referring to
// `reference`: its picture size and frame rate when that is video, its times,
// and one entry for the sample at timecodeSamplePos. Null without memory.
// Free it with MP4Writer_FreeTimecodeTrack.
MP4Track* MP4Writer_CreateTimecodeTrack(const MP4Writer* writer, int trackId, const MP4Track* reference);
void MP4Writer_FreeTimecodeTrack(MP4Track* track);

// The "tmcd" sample entry: drop-frame flag, time scale, frame duration and
// frames per second (the given start timecode's rate when there is one).
BoxBuffer* MP4Writer_TimecodeEntry(const MP4Writer* writer, const MP4TrackDescription* desc);
