// Payload reshaping per sample-entry code: H.264 start codes become lengths
// (parameter sets go to the track's configuration), ADTS and AMR file headers are removed,
// MPEG-4 visual headers move to the codec private data, IMX D-10 frames are
// wrapped in KLV items.
#pragma once

#include "core/plugins/isowriter/box/mp4_h264_units.h"
#include "core/plugins/isowriter/box/mp4_writer.h"

// Splits an Annex B access unit and marks the NAL units its sample keeps; the
// parameter sets among them go to the track's configuration.
void MP4Writer_PlanAnnexB(MP4TrackDescription* desc, const BYTE* data, size_t size, AnnexBSample* sample);

// Reshapes the block's payload for the track's code. Returns the block (maybe
// a new one); null when memory ran out, the block then freed.
SampleBlock* MP4Writer_ReshapePayload(MP4Track* track, SampleBlock* block);

// Wraps an IMX D-10 frame into a picture element padded to the frame size of
// `bitrate`. Returns the block (maybe a new one); null when memory ran out,
// the block then freed.
SampleBlock* MP4Writer_WrapImx(SampleBlock* block, int32_t bitrate);
