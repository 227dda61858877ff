// Helpers of the sample-entry tests: the box readers, slices of a finished
// box, its child boxes, and a writer set to a mux mode.
#pragma once

#include <cstdint>
#include <vector>

#include "core/plugins/isowriter/box/mp4_writer.h"
#include "tests/core/plugins/isowriter/box/box_reader.h"

namespace entrytest {

using mp4test::Be16;
using mp4test::Be32;
using mp4test::Bytes;
using mp4test::Take;
using mp4test::Text;

// Sets the mux mode with the flags MP4Writer_Begin derives from it.
inline void SetMuxMode(MP4Writer& writer, uint32_t muxMode) {
  writer.muxMode = muxMode;
  writer.isMov = muxMode == MP4MUXTYPE_MOV || muxMode >= MP4MUXTYPE_XDCAM;
  writer.isBroadcast = muxMode >= MP4MUXTYPE_XDCAM;
}

inline Bytes Slice(const Bytes& b, size_t at, size_t n) {
  return Bytes(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

// Offset of the first child box of that type inside `box`, searched from
// `from`; 0 when absent.
inline size_t FindBox(const Bytes& box, const char* type, size_t from = 8) {
  for (size_t at = from; at + 8 <= box.size(); ++at) {
    if (Text(box, at + 4, 4) == type && Be32(box, at) >= 8 && at + Be32(box, at) <= box.size()) return at;
  }
  return 0;
}

}  // namespace entrytest
