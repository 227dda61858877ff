// Boxes of a movie or fragment held in memory: each box names its payload
// inside its parent's bytes, and container boxes (sample entries included)
// hold their children. Parsing checks every size against its parent, bounds
// the nesting depth, and takes 64-bit sizes and size 0 ("to the end").
//
// Threads: none; a tree is built once and then only read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace iso {

struct Box {
  std::uint32_t type = 0;
  const std::uint8_t* payload = nullptr;  // after the header
  std::size_t size = 0;                   // payload bytes
  std::vector<Box> children;
  bool damaged = false;  // a child did not fit, or nesting went too deep

  const Box* Child(std::uint32_t childType) const;
  // A descendant by a path of four-character codes separated by '/' ("mdia/minf/stbl").
  const Box* Find(std::string_view path) const;
  // Whether this box or any descendant is damaged.
  bool AnyDamaged() const;
};

inline constexpr int kMaxBoxDepth = 32;

// The header of one box at the front of `data`: false when it is not whole
// or its size does not fit within `available`. Size 0 reaches to the end.
bool ReadBoxHeader(const std::uint8_t* data, std::size_t available, std::uint32_t* type, std::uint64_t* headerSize,
                   std::uint64_t* boxSize);

// The boxes of `data` (the payload of a box of type `parentType`) into
// `out`; false when one does not fit (the boxes before it are kept).
bool ParseBoxes(const std::uint8_t* data, std::size_t size, std::uint32_t parentType, int depth, std::vector<Box>* out);

}  // namespace iso
