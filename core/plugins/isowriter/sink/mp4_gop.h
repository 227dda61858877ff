// The GOP pattern of a video track for a movie box reserved in advance: the
// frame types and composition offsets of the units from the first up to the
// next sync unit, which the reservation repeats.
//
// Pure code.
#pragma once

#include <array>
#include <deque>
#include <string>

#include "core/plugins/isowriter/box/mp4_writer.h"
#include "writer/media_packet.h"

struct GopTable {
  std::array<LONG, kMP4GopPatternSize> types;    // frame types, kFrameUnknown beyond `length`
  std::array<LONG, kMP4GopPatternSize> offsets;  // presentation minus decode time, ms
  int length = 0;

  GopTable() { Clear(); }
  void Clear();
};

enum class GopRead {
  kNotYet,  // no whole GOP queued
  kWhole,   // up to the next sync unit
  kCut,     // the first kMP4GopPatternSize units of a longer GOP
};

// Reads the pattern from a video track's queue once a whole GOP is queued (a
// later unit is a sync unit), or its first kMP4GopPatternSize units when that
// many are queued without one, or, with `final`, whatever is queued.
GopRead ReadGop(const std::deque<BS::MediaPacket*>& queue, bool final, GopTable* gop);

// One letter a frame: "I", "P", "B", "N" for unknown.
std::string GopText(const GopTable& gop);

// The pattern as the box writer takes it: flags (sync 2, P 4, B 8, unknown
// 0), composition offsets in microseconds, and the length.
void ApplyGop(const GopTable& gop, MP4Writer* writer);
