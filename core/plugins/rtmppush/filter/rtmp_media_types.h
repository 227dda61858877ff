// The media types the RTMP writer's pins take: H.264 video on pin 0, AAC
// audio on pin 1. Audio the AAC parser cannot read (PCM, MP3, ...) is
// refused at connection rather than accepted and dropped frame by frame.
#pragma once

#include "strmbase/mtype.h"

inline constexpr int kRtmpVideoPin = 0;
inline constexpr int kRtmpAudioPin = 1;
inline constexpr DWORD kMinAudioSampleRate = 4000;
inline constexpr DWORD kMaxAudioSampleRate = 96000;

// S_OK, VFW_E_TYPE_NOT_ACCEPTED, or E_POINTER for a null type.
HRESULT CheckRtmpInputType(const CMediaType* type, int pinIndex);
// The preferred type of a pin at position 0; VFW_S_NO_MORE_ITEMS otherwise.
HRESULT GetRtmpInputType(int position, CMediaType* type, int pinIndex);
