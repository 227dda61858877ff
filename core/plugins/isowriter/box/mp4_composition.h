// Composition offsets of a video track: the ctts box and its cslg.
#pragma once

#include "core/plugins/isowriter/box/mp4_writer.h"

struct CompositionBoxes {
  BoxBuffer* ctts = nullptr;  // null when every offset is 0
  BoxBuffer* cslg = nullptr;  // present with ctts
};

// Marks the entries displayed before an earlier one (`reordered` -1) and
// builds the boxes from the converted durations. `failed` is set when a box
// could not be allocated.
CompositionBoxes MP4Writer_BuildCompositionOffsets(const MP4Writer* writer, MP4Track* track, bool* failed);
