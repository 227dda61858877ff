#include "core/plugins/isowriter/box/mp4_composition.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

constexpr uint32_t kReorderLookahead = 6;

struct OffsetRun {
  uint32_t count;
  int32_t offset;
};

// Offset of entry i in time-scale units, before broadcast snapping.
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

}  // namespace

CompositionBoxes MP4Writer_BuildCompositionOffsets(const MP4Writer* writer, MP4Track* track, bool* failed) {
  CompositionBoxes boxes;
  if (track->entryCount == 0) return boxes;
  const int64_t T = MP4Writer_TrackTimescale(writer, track);
  const int64_t b = track->desc.frameRateBase;
  int64_t shift = 1, half = 0;
  if (writer->isBroadcast) {
    shift = b;
    if (track->entries[0].duration == 1 && track->desc.frameRateNum != 0) half = b * 500000 / track->desc.frameRateNum;
  }
  for (uint32_t i = 0; i < track->entryCount; ++i) track->entries[i].reordered = 0;

  // Rows go straight into the box; its count and version are patched at the end.
  BoxBuffer* ctts = BoxBuffer_NewFullBox(MP4_FOURCC('c', 't', 't', 's'), 0, 0);
  BoxBuffer_Put32(ctts, 0);
  uint32_t rows = 0;
  OffsetRun run{0, 0};
  int32_t least = INT32_MAX, greatest = INT32_MIN;
  bool anyOffset = false;
  auto flush = [&] {
    BoxBuffer_Put32(ctts, run.count);
    BoxBuffer_Put32(ctts, static_cast<uint32_t>(run.offset));
    ++rows;
  };
  for (uint32_t i = 0; i < track->entryCount; ++i) {
    int64_t offset = RawOffset(track, i, T, half);
    if (writer->isBroadcast && b > 1) offset = SnapToFrame(offset, b);
    const auto value = static_cast<int32_t>(offset);
    anyOffset = anyOffset || value != 0;
    least = std::min(least, value);
    greatest = std::max(greatest, value);
    if (run.count > 0 && run.offset != value) {
      flush();
      run.count = 0;
    }
    run.offset = value;
    ++run.count;
  }
  flush();
  // Only a table of zeros says nothing; any other keeps the display order.
  if (!anyOffset) {
    BoxBuffer_Free(ctts);
    return boxes;
  }
  BoxBuffer_Patch32(ctts, 12, rows);
  // Negative offsets need the signed form of the box.
  if (least < 0 && !BoxBuffer_Failed(ctts)) ctts->data[8] = 1;
  boxes.ctts = ctts;
  boxes.cslg = BoxBuffer_NewFullBox(MP4_FOURCC('c', 's', 'l', 'g'), 0, 0);
  BoxBuffer_Put32(boxes.cslg, static_cast<uint32_t>(shift));
  BoxBuffer_Put32(boxes.cslg, static_cast<uint32_t>(least));
  BoxBuffer_Put32(boxes.cslg, static_cast<uint32_t>(greatest));
  BoxBuffer_Put32(boxes.cslg, 0);
  BoxBuffer_Put32(boxes.cslg, static_cast<uint32_t>(int64_t(track->entryCount) * shift));
  *failed = *failed || BoxBuffer_Failed(boxes.ctts) || BoxBuffer_Failed(boxes.cslg);
  return boxes;
}
