/*
 * Reads the frame pattern at the head of a video queue into a GopTable and passes it to the box
 * writer. ReadGop looks at the units without removing them, so they are still there to be written;
 * GopText turns the table into text and ApplyGop copies it into the writer's fields.
 */
#include "core/plugins/isowriter/sink/mp4_gop.h"

#include <algorithm>

namespace {

uint32_t GopFlag(LONG type) {
  switch (type) {
    case BS::kFrameSync: return MP4_SAMPLE_SYNC;
    case BS::kFrameP: return MP4_SAMPLE_P;
    case BS::kFrameB: return MP4_SAMPLE_B;
    default: return 0;
  }
}

char GopLetter(LONG type) {
  switch (type) {
    case BS::kFrameSync: return 'I';
    case BS::kFrameP: return 'P';
    case BS::kFrameB: return 'B';
    default: return 'N';
  }
}

// Units before the next sync unit after the first; 0 when none is queued.
size_t WholeGopLength(const std::deque<BS::MediaPacket*>& queue) {
  for (size_t i = 1; i < queue.size(); ++i) {
    if (queue[i]->frame_type == BS::kFrameSync) return i;
  }
  return 0;
}

LONG CompositionOffset(const BS::MediaPacket& unit) {
  if (unit.pts == BS::kNoTime || unit.dts == BS::kNoTime) return 0;
  return static_cast<LONG>(unit.pts - unit.dts);
}

}  // namespace

void GopTable::Clear() {
  types.fill(BS::kFrameUnknown);
  offsets.fill(0);
  length = 0;
}

GopRead ReadGop(const std::deque<BS::MediaPacket*>& queue, bool final, GopTable* gop) {
  size_t length = WholeGopLength(queue);
  GopRead read = GopRead::kWhole;
  // A sync unit beyond the table's end counts like none, and the pattern is cut to the table's
  // size.
  if (length == 0 || length > kMP4GopPatternSize) {
    // With `final` a single queued unit is enough, but an empty queue still gives kNotYet and
    // leaves the table untouched.
    if (queue.size() < kMP4GopPatternSize && !(final && !queue.empty())) return GopRead::kNotYet;
    length = std::min<size_t>(queue.size(), kMP4GopPatternSize);
    read = queue.size() >= kMP4GopPatternSize ? GopRead::kCut : GopRead::kWhole;
  }
  gop->Clear();
  for (size_t i = 0; i < length; ++i) {
    gop->types[i] = queue[i]->frame_type;
    gop->offsets[i] = CompositionOffset(*queue[i]);
  }
  gop->length = static_cast<int>(length);
  return read;
}

std::string GopText(const GopTable& gop) {
  std::string text;
  for (int i = 0; i < gop.length; ++i) text.push_back(GopLetter(gop.types[i]));
  return text;
}

void ApplyGop(const GopTable& gop, MP4Writer* writer) {
  // Covers the whole table, not just `length`, so entries of an earlier pattern in the writer are
  // overwritten with zeros.
  for (int i = 0; i < kMP4GopPatternSize; ++i) {
    writer->gopFlags[i] = GopFlag(gop.types[i]);
    writer->gopCtsOffsets[i] = gop.offsets[i] * 1000;
  }
  writer->gopLength = static_cast<uint32_t>(gop.length);
}
