#include "writer/parsers/h264_picture_boundary.h"

int FindPictureEnd(std::span<const NalUnitRecord> queued, int firstSlice) {
  const int count = static_cast<int>(queued.size());
  int next = firstSlice + 1;
  while (next < count && !(IsSliceNal(queued[next].type) && queued[next].firstMbInSlice == 0)) ++next;
  if (next == count) return 0;
  for (int i = next - 1; i > firstSlice; --i) {
    if (IsSliceNal(queued[i].type) || queued[i].type == kNalAccessUnitDelimiter) return i + 1;
  }
  return firstSlice + 1;
}
