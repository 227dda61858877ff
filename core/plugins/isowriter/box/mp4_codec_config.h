// Codec configuration boxes of the sample entries: avcC for H.264, esds (the
// MPEG-4 elementary stream descriptor) for MPEG-4 audio and visual and MPEG
// audio and video, damr for AMR and enda for little-endian PCM.
#pragma once

#include "core/plugins/isowriter/box/mp4_writer.h"

// The H.264 decoder configuration. Codec private data, read as a list of
// {16-bit length, NAL unit}, replaces the track's SPS and PPS first; profile,
// compatibility and level come from the SPS where the track has none. Every
// parameter set the track collected is listed; High profiles add the chroma
// format and bit depths of their SPS.
BoxBuffer* MP4Writer_AvcC(MP4Track* track);

// The elementary stream descriptor (full box) with the track's object type,
// its average and peak bit rates from the sample table (durations already in
// time-scale units) and the codec private data as decoder-specific info.
BoxBuffer* MP4Writer_Esds(const MP4Writer* writer, const MP4Track* track);

// The 17-byte AMR decoder configuration: every mode, one frame per sample.
BoxBuffer* MP4Writer_Damr();

// The 10-byte endianness box that marks PCM samples as little-endian.
BoxBuffer* MP4Writer_Enda();
