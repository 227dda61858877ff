// The video and audio sample entries of a track's stsd, chosen by the track's
// code and the mux mode, with their codec configuration boxes.
#pragma once

#include "core/plugins/isowriter/box/mp4_writer.h"

// The video entry: plain (avc1, mp4v, mjpa, ...), or the broadcast XDCAM HD422
// and IMX D-10 entries in those modes.
BoxBuffer* MP4Writer_VideoEntry(const MP4Writer* writer, MP4Track* track);

// The audio entry: a sound description (version 1 for PCM and for AAC in MOV
// files, else 0; version 2 when the sample rate does not fit 16 bits, in MOV
// files and for PCM) with its configuration boxes.
BoxBuffer* MP4Writer_AudioEntry(const MP4Writer* writer, MP4Track* track);

// Writes the first 12 bytes every sample entry shares after its type: 6 zero
// bytes and data reference index 1.
void MP4Writer_PutEntryHeader(BoxBuffer* entry);
