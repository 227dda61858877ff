// Building the format blocks of the media types the header parsers offer.
#pragma once

#include <cstddef>

#include "strmbase/mtype.h"

// Sets the types and a zeroed format block of `size` bytes; null when it
// cannot be had (the type is then left without a format block).
BYTE* SetFormatBlock(CMediaType* type, REFGUID majorType, REFGUID subtype, REFGUID formatType, std::size_t size);

// An audio type with a zeroed WAVEFORMATEX of `size` bytes (at least 18) whose
// first fields are set; null when out of memory.
WAVEFORMATEX* SetWaveFormat(CMediaType* type, REFGUID subtype, std::size_t size, WORD formatTag, WORD channels,
                            DWORD sampleRate, DWORD bytesPerSecond, WORD blockAlign, WORD bitsPerSample);
