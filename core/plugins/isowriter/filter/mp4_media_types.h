// The media types the MP4 writer's pins take: video with a VIDEOINFOHEADER,
// VIDEOINFOHEADER2 or MPEG-2 video format and audio with a whole WAVEFORMATEX,
// of a codec the box writer has a sample entry for; the broadcast writer's
// pins take only MPEG-1/2 video and PCM.
//
// Pure code.
#pragma once

#include "strmbase/mtype.h"

// S_OK, VFW_E_TYPE_NOT_ACCEPTED, or E_POINTER for null.
HRESULT CheckMP4InputType(const AM_MEDIA_TYPE* type, bool videoPin, bool broadcast);

// Position 0: the pin's major type with a null subtype; VFW_S_NO_MORE_ITEMS after it.
HRESULT GetMP4InputType(int position, CMediaType* type, bool videoPin);
