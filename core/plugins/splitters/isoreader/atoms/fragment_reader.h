// The samples of one track fragment ("traf": "tfhd", "tfdt", "trun") added
// to their track's table, with the track's defaults from "trex". Counts are
// checked against the box (per-sample fields) or the file (sizes from the
// defaults) before any sample is added.
//
// Threads: none.
#pragma once

#include <cstdint>
#include <functional>

#include "core/plugins/splitters/isoreader/atoms/box.h"
#include "core/plugins/splitters/isoreader/atoms/iso_track.h"

namespace iso {

struct FragmentDefaults {
  std::uint32_t descriptionIndex = 1;
  std::uint32_t duration = 0;
  std::uint32_t size = 0;
  std::uint32_t flags = 0;
};

struct FragmentContext {
  std::uint64_t moofStart = 0;
  std::uint64_t defaultBase = 0;  // the data base when the header names none
  std::uint64_t fileSize = 0;
  std::function<bool(std::uint32_t, FragmentDefaults*)> defaults;
  std::function<std::uint64_t&(std::uint32_t)> nextDecodeTime;
  std::function<IsoTrack*(std::uint32_t)> findTrack;
};

// Adds the fragment's samples; answers where its data ends (the next
// fragment's base when that names none).
std::uint64_t ReadTrackFragment(const Box& traf, const FragmentContext& context);

}  // namespace iso
