// The audio types the volume filter takes and the output type it offers for
// them. Pure code over media types.
#pragma once

#include "strmbase/mtype.h"

// The wave format of a type the filter can process: MEDIATYPE_Audio,
// MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx with a whole format block, format tag
// PCM or extensible, 8 or 16 bits, at least one channel, a sample rate, and a
// block size of one sample per channel (the processing walks the buffers by
// it, so a type that says otherwise would make it read past them). Null for
// any other type.
const WAVEFORMATEX* ProcessableWave(const AM_MEDIA_TYPE& type);

// The type the filter delivers for a processable input type: the input type
// itself, or with `mono` the same with one channel (block size, byte rate,
// sample size and the extensible channel mask follow).
CMediaType OutputTypeOf(const CMediaType& input, bool mono);
