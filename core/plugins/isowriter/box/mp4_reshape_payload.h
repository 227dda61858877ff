// Payload reshaping per sample-entry code: H.264 start codes become lengths
// (parameter sets go to the track's configuration), ADTS and AMR file headers are removed,
// MPEG-4 visual headers move to the codec private data, IMX D-10 frames are
// wrapped in KLV items.
#pragma once

#include "core/plugins/isowriter/box/mp4_writer.h"

// Reshapes the block's payload for the track's code. Returns the block (maybe
// a new one); null when memory ran out, the block then freed.
SampleBlock* MP4Writer_ReshapePayload(MP4Track* track, SampleBlock* block);

// Wraps an IMX D-10 frame into a picture element padded to the frame size of
// `bitrate`. Returns the block (maybe a new one); null when memory ran out,
// the block then freed.
SampleBlock* MP4Writer_WrapImx(SampleBlock* block, int32_t bitrate);
