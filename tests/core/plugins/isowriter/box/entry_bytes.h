// Helpers of the sample-entry tests: the box readers, slices of a finished
// box and its child boxes.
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
