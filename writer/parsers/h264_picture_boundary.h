// The access-unit boundary rule every output policy of the H.264 parser
// shares: where the picture that begins at a queued slice ends.
#pragma once

#include <span>

#include "writer/parsers/h264_access_unit.h"

// The number of queued NAL units, from the front, up to the end of the
// picture whose first slice is queued[firstSlice]: the picture ends before the
// next slice with first_mb_in_slice 0, and of the NAL units between, those
// after its last slice or delimiter (SEI, parameter sets) belong to the next
// picture. 0 while that next slice is not queued yet.
int FindPictureEnd(std::span<const NalUnitRecord> queued, int firstSlice);
