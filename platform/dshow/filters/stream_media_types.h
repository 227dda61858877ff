// The media types a demux source pin offers for a stream, preferred first,
// as an encoder filter of that format offers them:
// - H.264: MEDIASUBTYPE_H264, then MEDIASUBTYPE_AVC1, each with a
//   VIDEOINFOHEADER; the samples are Annex B access units under both.
// - MPEG-2 video: MEDIASUBTYPE_MPEG2_VIDEO with an MPEG2VIDEOINFO carrying the
//   sequence header when the file has one.
// - AAC: MEDIASUBTYPE_AAC, WAVEFORMATEX tag 0x00FF followed by the 2-byte
//   AudioSpecificConfig; the samples are ADTS frames.
// - MPEG audio: MEDIASUBTYPE_MPEG1AudioPayload with the 40-byte MPEG-1 wave format.
// - PCM: MEDIASUBTYPE_PCM, WAVEFORMATEX tag 1, fixed-size samples.
#pragma once

#include <vector>

#include "dshow/filters/media_file_reader.h"
#include "strmbase/mtype.h"

namespace dshowfilters {

std::vector<CMediaType> MediaTypesOf(const ElementaryStream& stream);

// Whether the stream is video (else it is audio).
bool IsVideo(const ElementaryStream& stream);

}  // namespace dshowfilters
