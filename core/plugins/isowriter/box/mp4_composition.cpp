#include "core/plugins/isowriter/box/mp4_composition.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "core/plugins/isowriter/box/mp4_timeline.h"

namespace {

constexpr uint32_t kReorderLookahead = 6;

// Broadcast offset of entry i in time-scale units, before snapping: from the
// last of the next entries that is shown before it.
int64_t RawOffset(MP4Track* track, uint32_t i, int64_t T, int64_t half) {
  MP4Entry* e = track->entries;
  uint32_t j = i;
  const uint32_t last = std::min(track->entryCount - 1, i + kReorderLookahead);
  for (uint32_t k = i + 1; k <= last; ++k) {
    if (e[k].cts < e[i].cts) {
      e[k].reordered = -1;
      j = k;
    }
  }
  int64_t off = (e[i].cts - e[j].cts + half) * T / 1000000 + int64_t(j - i) * e[i].duration;
  if (off < 0) off = 0;
  return off != 0 || e[i].reordered != 0 ? off - e[i].duration : 0;
}

// The nearest multiple of one frame (b units).
int64_t SnapToFrame(int64_t offset, int64_t b) {
  const int64_t r = offset % b;
  offset -= r;
  if (std::llabs(r) > b / 2) offset += r > 0 ? b : -b;
  return offset;
}

// The broadcast modes keep their frame-based offsets (whole frames, signed as
// QuickTime reads them); the other modes have theirs from the sample times.
void BroadcastOffsets(const MP4Writer* writer, MP4Track* track) {
  const int64_t T = MP4Writer_TrackTimescale(writer, track);
  const int64_t b = track->desc.frameRateBase;
  int64_t half = 0;
  if (track->entries[0].duration == 1 && track->desc.frameRateNum != 0) half = b * 500000 / track->desc.frameRateNum;
  for (uint32_t i = 0; i < track->entryCount; ++i) track->entries[i].reordered = 0;
  bool any = false;
  track->compositionOffsets.assign(track->entryCount, 0);
  for (uint32_t i = 0; i < track->entryCount; ++i) {
    int64_t offset = RawOffset(track, i, T, half);
    if (b > 1) offset = SnapToFrame(offset, b);
    track->compositionOffsets[i] = static_cast<int32_t>(std::clamp<int64_t>(offset, INT32_MIN, INT32_MAX));
    any = any || offset != 0;
  }
  if (!any) track->compositionOffsets.clear();
}

BoxBuffer* BuildCtts(const std::vector<int32_t>& offsets) {
  BoxBuffer* ctts = BoxBuffer_NewFullBox(MP4_FOURCC('c', 't', 't', 's'), 0, 0);
  BoxBuffer_Put32(ctts, 0);
  uint32_t rows = 0;
  for (size_t i = 0; i < offsets.size();) {
    size_t end = i + 1;
    while (end < offsets.size() && offsets[end] == offsets[i]) ++end;
    BoxBuffer_Put32(ctts, static_cast<uint32_t>(end - i));
    BoxBuffer_Put32(ctts, static_cast<uint32_t>(offsets[i]));
    ++rows;
    i = end;
  }
  BoxBuffer_Patch32(ctts, 12, rows);
  return ctts;
}

// The shift makes every offset at least 0 (one frame at least in the
// broadcast modes); start and end are the composition window.
BoxBuffer* BuildCslg(const MP4Writer* writer, const MP4Track* track) {
  const std::vector<int32_t>& offsets = track->compositionOffsets;
  const auto [least, greatest] = std::minmax_element(offsets.begin(), offsets.end());
  const int64_t frameShift = writer->isBroadcast ? track->desc.frameRateBase : 0;
  const MP4CompositionWindow window = MP4Writer_CompositionWindow(track);
  BoxBuffer* cslg = BoxBuffer_NewFullBox(MP4_FOURCC('c', 's', 'l', 'g'), 0, 0);
  BoxBuffer_Put32(cslg, static_cast<uint32_t>(std::max<int64_t>(frameShift, -int64_t{*least})));
  BoxBuffer_Put32(cslg, static_cast<uint32_t>(*least));
  BoxBuffer_Put32(cslg, static_cast<uint32_t>(*greatest));
  BoxBuffer_Put32(cslg, static_cast<uint32_t>(window.start));
  BoxBuffer_Put32(cslg, static_cast<uint32_t>(window.end));
  return cslg;
}

}  // namespace

CompositionBoxes MP4Writer_BuildCompositionOffsets(const MP4Writer* writer, MP4Track* track, bool* failed) {
  CompositionBoxes boxes;
  if (track->entryCount == 0) return boxes;
  if (writer->isBroadcast) BroadcastOffsets(writer, track);
  // Only a table of zeros says nothing; any other keeps the display order.
  if (track->compositionOffsets.size() != track->entryCount) return boxes;
  boxes.ctts = BuildCtts(track->compositionOffsets);
  boxes.cslg = BuildCslg(writer, track);
  *failed = *failed || BoxBuffer_Failed(boxes.ctts) || BoxBuffer_Failed(boxes.cslg);
  return boxes;
}
