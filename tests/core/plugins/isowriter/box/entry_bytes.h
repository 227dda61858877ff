// Helpers of the sample-entry tests: finished boxes as byte vectors and
// big-endian fields read back from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/plugins/isowriter/box/box_buffer.h"

namespace entrytest {

using Bytes = std::vector<uint8_t>;

// Closes and frees the box; its bytes.
inline Bytes Take(BoxBuffer* box) {
  BoxBuffer_Close(box);
  Bytes bytes(box->data, box->data + box->length);
  BoxBuffer_Free(box);
  return bytes;
}

inline uint32_t Be16(const Bytes& b, size_t at) { return (uint32_t{b.at(at)} << 8) | b.at(at + 1); }
inline uint32_t Be32(const Bytes& b, size_t at) { return (Be16(b, at) << 16) | Be16(b, at + 2); }
inline std::string Text(const Bytes& b, size_t at, size_t n) {
  return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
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
