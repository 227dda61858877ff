#include "core/plugins/isowriter/box/mp4_h264_units.h"

#include <cstring>

namespace {

// Position of the next 00 00 01 at or after `from`, or `size`.
size_t FindStartCode(const uint8_t* data, size_t size, size_t from) {
  for (size_t i = from; i + 3 <= size; ++i) {
    if (data[i + 2] > 1) {
      i += 2;  // none of the next two positions can start a code
    } else if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      return i;
    }
  }
  return size;
}

uint32_t ReadBe32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

bool H264_BeginsWithStartCode(const uint8_t* data, size_t size) {
  return size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1;
}

std::vector<AnnexBUnit> H264_SplitAnnexB(const uint8_t* data, size_t size) {
  std::vector<AnnexBUnit> units;
  size_t code = FindStartCode(data, size, 0);
  while (code < size) {
    const size_t begin = code + 3;
    const uint8_t startCodeLength = (code > 0 && data[code - 1] == 0) ? 4 : 3;
    code = FindStartCode(data, size, begin);
    // Zero bytes before the next start code (or the end) pad the byte stream;
    // a unit never ends in one.
    size_t end = code;
    while (end > begin && data[end - 1] == 0) --end;
    units.push_back({begin, end - begin, startCodeLength});
  }
  return units;
}

uint8_t H264_UnitType(const uint8_t* data, const AnnexBUnit& unit) {
  return unit.size == 0 ? 0 : data[unit.offset] & 0x1F;
}

size_t H264_LengthPrefixGrowth(const std::vector<AnnexBUnit>& units, const std::vector<bool>& keep) {
  size_t growth = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    if (keep[i] && units[i].startCodeLength == 3) ++growth;
  }
  return growth;
}

size_t H264_WriteLengthPrefixed(const uint8_t* in, const std::vector<AnnexBUnit>& units,
                                const std::vector<bool>& keep, uint8_t* out) {
  size_t written = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    if (!keep[i]) continue;
    const AnnexBUnit& unit = units[i];
    // The unit is moved before its length is written: the length's bytes may
    // still hold the unit's first bytes when the output runs ahead of the input.
    std::memmove(out + written + 4, in + unit.offset, unit.size);
    const uint32_t length = static_cast<uint32_t>(unit.size);
    const uint8_t prefix[4] = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                               static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    std::memcpy(out + written, prefix, 4);
    written += 4 + unit.size;
  }
  return written;
}

size_t H264_LeadingSeiBytes(const uint8_t* data, size_t size) {
  size_t skipped = 0;
  for (int removed = 0; removed < 2; ++removed) {
    if (size - skipped < 5) break;
    const uint64_t length = ReadBe32(data + skipped);
    if (length == 0 || skipped + 4 + length + 8 > size) break;
    if ((data[skipped + 4] & 0x1F) != kNalSei) break;
    skipped += 4 + length;
  }
  return skipped;
}
