// The access-unit boundary rule (codecs/h264_picture_boundary.h) over the
// parser's queued NAL units, for every output policy of the H.264 parser.
#pragma once

#include <span>

#include "writer/parsers/h264_access_unit.h"

// The number of queued NAL units, from the front, up to the end of the
// picture whose first slice is queued[firstSlice]; 0 while the next
// picture's first slice is not queued yet.
int FindPictureEnd(std::span<const NalUnitRecord> queued, int firstSlice);
