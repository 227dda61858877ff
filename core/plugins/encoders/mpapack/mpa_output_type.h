// The MPEG audio encoder's output type: MPEG-1 audio payload with the
// 40-byte MPEG-1 wave format built from the input's channels and rate and
// the encoder's bitrate and layer, and the check of an offered type against
// it. Pure code.
#pragma once

#include "core/plugins/encoders/mpapack/mpa_settings.h"
#include "strmbase/formats.h"
#include "strmbase/mtype.h"

MPEG1WAVEFORMAT MpegAudioWaveFormat(WORD channels, DWORD sampleRate, const MpaSettings& settings);
// S_OK, or E_OUTOFMEMORY when the format block cannot be allocated.
HRESULT MakeMpaOutputType(WORD channels, DWORD sampleRate, const MpaSettings& settings, CMediaType* type);
// S_OK for audio / MPEG-1 payload / WAVEFORMATEX whose block has tag 0x0050,
// average bytes per second of the bitrate, block alignment 1 and the
// input's channels and rate; E_INVALIDARG for another major type, subtype or
// block, E_FAIL for another format type.
HRESULT CheckMpaOutputType(const CMediaType& type, WORD channels, DWORD sampleRate, const MpaSettings& settings);
