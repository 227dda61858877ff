// Composition offsets of a video track: the ctts box and its cslg.
#pragma once

#include "core/plugins/isowriter/box/mp4_writer.h"

struct CompositionBoxes {
  BoxBuffer* ctts = nullptr;  // null when every offset is 0
  BoxBuffer* cslg = nullptr;  // present with ctts
};

// Builds the boxes from the track's composition offsets, once the durations
// are in time-scale units. In the broadcast modes the offsets are worked out
// here, in whole frames, from the presentation order of nearby entries (those
// shown before an earlier one are marked `reordered` -1). The ctts is always
// version 0: its offsets are never negative outside the broadcast modes, and
// the broadcast modes write QuickTime files, whose offsets are signed anyway.
// `failed` is set when a box could not be allocated.
CompositionBoxes MP4Writer_BuildCompositionOffsets(const MP4Writer* writer, MP4Track* track, bool* failed);
