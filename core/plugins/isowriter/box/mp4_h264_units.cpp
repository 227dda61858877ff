#include "core/plugins/isowriter/box/mp4_h264_units.h"

#include <cstring>

#include "codecs/h264_start_code.h"

namespace {

// The position of the next start code at or after `from` (of its 00 00 01
// part, so a zero in front stays with the bytes before) or `size`.
size_t NextStartCode(const BYTE* data, size_t size, size_t from) {
  int codeLength = 0;
  const int position = FindStartCode(data, static_cast<int>(from), static_cast<int>(size), &codeLength);
  return position < 0 ? size : static_cast<size_t>(position + codeLength - 3);
}

uint32_t ReadBe32(const BYTE* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

bool H264_BeginsWithStartCode(const BYTE* data, size_t size) {
  return size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1;
}

void H264_SplitAnnexB(const BYTE* data, size_t size, std::vector<AnnexBUnit>* units) {
  units->clear();
  size_t code = NextStartCode(data, size, 0);
  while (code < size) {
    const size_t begin = code + 3;
    const BYTE startCodeLength = (code > 0 && data[code - 1] == 0) ? 4 : 3;
    code = NextStartCode(data, size, begin);
    // Zero bytes before the next start code (or the end) pad the byte stream;
    // a unit never ends in one.
    size_t end = code;
    while (end > begin && data[end - 1] == 0) --end;
    units->push_back({begin, end - begin, startCodeLength});
  }
}

int H264_UnitType(const BYTE* data, const AnnexBUnit& unit) {
  return unit.size == 0 ? 0 : NalUnitType(data[unit.offset]);
}

size_t H264_LengthPrefixGrowth(const std::vector<AnnexBUnit>& units, const std::vector<bool>& keep) {
  size_t growth = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    if (keep[i] && units[i].startCodeLength == 3) ++growth;
  }
  return growth;
}

size_t H264_WriteLengthPrefixed(const BYTE* in, const std::vector<AnnexBUnit>& units, const std::vector<bool>& keep,
                                BYTE* out) {
  size_t written = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    if (!keep[i]) continue;
    const AnnexBUnit& unit = units[i];
    // The unit is moved before its length is written: the length's bytes may
    // still hold the unit's first bytes when the output runs ahead of the input.
    std::memmove(out + written + 4, in + unit.offset, unit.size);
    const uint32_t length = static_cast<uint32_t>(unit.size);
    const BYTE prefix[4] = {static_cast<BYTE>(length >> 24), static_cast<BYTE>(length >> 16),
                            static_cast<BYTE>(length >> 8), static_cast<BYTE>(length)};
    std::memcpy(out + written, prefix, 4);
    written += 4 + unit.size;
  }
  return written;
}

size_t H264_LeadingSeiBytes(const BYTE* data, size_t size) {
  size_t skipped = 0;
  for (int removed = 0; removed < 2; ++removed) {
    if (size - skipped < 5) break;
    const uint64_t length = ReadBe32(data + skipped);
    if (length == 0 || skipped + 4 + length + 8 > size) break;
    if (NalUnitType(data[skipped + 4]) != kNalSei) break;
    skipped += 4 + length;
  }
  return skipped;
}
