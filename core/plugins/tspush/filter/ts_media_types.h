// The media types the TS writer's pins take: MPEG-2 video or H.264 on pin 0,
// MPEG audio or AAC at 4000 to 50000 Hz on pin 1, and the track format of a
// connection.
#pragma once

#include "strmbase/mtype.h"
#include "writer/track_format.h"

inline constexpr int kTsVideoPin = 0;
inline constexpr int kTsAudioPin = 1;

// S_OK, VFW_E_TYPE_NOT_ACCEPTED, or E_POINTER for a null type.
HRESULT CheckTsInputType(const CMediaType* type, int pinIndex);
// The pin's types at positions 0 to 3 (major type and subtype only);
// VFW_S_NO_MORE_ITEMS after them. The audio pin lists PCM last, which it refuses.
HRESULT GetTsInputType(int position, CMediaType* type, int pinIndex);
// The track format of a connection. MEDIASUBTYPE_MPEG2_AUDIO, which the
// framework's codec table does not name, is MPEG audio (codec id 28).
void TsTrackFormat(BS::TrackFormat* format, const AM_MEDIA_TYPE& type);
