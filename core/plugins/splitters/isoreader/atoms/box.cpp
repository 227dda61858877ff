/*
 * Turns a byte range into a tree of Box nodes that point into the caller's bytes, so those bytes
 * must outlive the tree. ParseBoxes reads each header with ReadBoxHeader, asks ChildrenOffset
 * whether and where children begin, and recurses into them. A failure below marks only the direct
 * parent as damaged and parsing goes on with its next sibling, which is why AnyDamaged searches
 * the descendants too.
 */
#include "core/plugins/splitters/isoreader/atoms/box.h"

#include "core/plugins/splitters/isoreader/atoms/atom_types.h"
#include "core/plugins/splitters/isoreader/atoms/sample_entry.h"

namespace iso {

namespace {

bool IsContainer(std::uint32_t type) {
  switch (type) {
    case FourCC("moov"):
    case FourCC("trak"):
    case FourCC("mdia"):
    case FourCC("minf"):
    case FourCC("stbl"):
    case FourCC("edts"):
    case FourCC("dinf"):
    case FourCC("udta"):
    case FourCC("mvex"):
    case FourCC("moof"):
    case FourCC("traf"):
    case FourCC("tref"):
    case FourCC("wave"):
    case FourCC("mfra"):
    case FourCC("ilst"): return true;
    default: return false;
  }
}

// Where the children of a box start in its payload; false for a box without children.
bool ChildrenOffset(const Box& box, std::uint32_t parentType, std::size_t* offset) {
  if (IsContainer(box.type)) return *offset = 0, true;
  // In an stsd payload, four bytes of version and flags and a four-byte entry count precede the
  // entries.
  if (box.type == FourCC("stsd")) return *offset = 8, box.size >= 8;
  if (parentType != FourCC("stsd")) return false;
  *offset = SampleEntryHeaderSize(box.type, box.payload, box.size);
  return *offset != 0;
}

}  // namespace

const Box* Box::Child(std::uint32_t childType) const {
  // The first match wins when a type repeats.
  for (const Box& child : children) {
    if (child.type == childType) return &child;
  }
  return nullptr;
}

const Box* Box::Find(std::string_view path) const {
  const Box* box = this;
  while (box && !path.empty()) {
    if (path.size() < 4) return nullptr;
    const char code[5] = {path[0], path[1], path[2], path[3], 0};
    box = box->Child(FourCC(code));
    // Drops the code and its separator: "mdia/minf" becomes "minf", then empty, which ends the
    // loop.
    path.remove_prefix(path.size() > 4 ? 5 : 4);
  }
  return box;
}

bool Box::AnyDamaged() const {
  if (damaged) return true;
  for (const Box& child : children) {
    if (child.AnyDamaged()) return true;
  }
  return false;
}

bool ReadBoxHeader(const std::uint8_t* data, std::size_t available, std::uint32_t* type, std::uint64_t* headerSize,
                   std::uint64_t* boxSize) {
  if (available < 8) return false;
  std::uint64_t size = LoadU32(data);
  *type = LoadU32(data + 4);
  *headerSize = 8;
  if (size == 1) {
    if (available < 16) return false;
    size = LoadU64(data + 8);
    *headerSize = 16;
  } else if (size == 0) {
    size = available;
  }
  // A size below the header would wrap the payload length in ParseBoxes; the check also makes
  // every box move the position on by at least 8.
  if (size < *headerSize || size > available) return false;
  *boxSize = size;
  return true;
}

bool ParseBoxes(const std::uint8_t* data, std::size_t size, std::uint32_t parentType, int depth,
                std::vector<Box>* out) {
  if (depth > kMaxBoxDepth) return false;
  std::size_t position = 0;
  // Fewer than 8 trailing bytes cannot hold a header and are ignored, not counted as damage.
  while (size - position >= 8) {
    Box box;
    std::uint64_t headerSize = 0;
    std::uint64_t boxSize = 0;
    if (!ReadBoxHeader(data + position, size - position, &box.type, &headerSize, &boxSize)) return false;
    box.payload = data + position + headerSize;
    box.size = static_cast<std::size_t>(boxSize - headerSize);
    std::size_t offset = 0;
    if (ChildrenOffset(box, parentType, &offset) && offset <= box.size) {
      box.damaged = !ParseBoxes(box.payload + offset, box.size - offset, box.type, depth + 1, &box.children);
    }
    out->push_back(std::move(box));
    position += static_cast<std::size_t>(boxSize);
  }
  return true;
}

}  // namespace iso
