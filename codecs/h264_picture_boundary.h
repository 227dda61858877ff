// The picture-boundary rule every H.264 reader shares (the writers' parsers
// and the decoder's access-unit assembler): where the picture that begins at
// a queued slice ends.
#pragma once

#include <span>

#include "codecs/h264_nal_types.h"

// The number of queued NAL units, from the front, up to the end of the
// picture whose first slice is queued[firstSlice]: the picture ends before the
// next slice with first_mb_in_slice 0, and of the NAL units between, those
// after its last slice or delimiter (SEI, parameter sets) belong to the next
// picture. 0 while that next slice is not queued yet. `Nal` has the members
// `type` (nal_unit_type) and `firstMbInSlice`.
template <class Nal>
int H264PictureEnd(std::span<const Nal> queued, int firstSlice) {
  const int count = static_cast<int>(queued.size());
  int next = firstSlice + 1;
  while (next < count && !(IsSliceNal(queued[next].type) && queued[next].firstMbInSlice == 0)) ++next;
  if (next == count) return 0;
  for (int i = next - 1; i > firstSlice; --i) {
    if (IsSliceNal(queued[i].type) || queued[i].type == kNalAccessUnitDelimiter) return i + 1;
  }
  return firstSlice + 1;
}
