/*
 * Decides which parameter sets go into a track's configuration record. Sets are matched by the id
 * read from their bits and then compared byte by byte, so a repeated set is recognised and a
 * changed one is refused. The first set of a kind is stored apart from the later ones.
 */
#include "core/plugins/isowriter/box/mp4_parameter_sets.h"

#include "codecs/bit_reader.h"
#include "codecs/h264_nal_types.h"

namespace {

// How many sets of each kind the record's counts can hold.
constexpr size_t kMaxSps = 31;
constexpr size_t kMaxPps = 255;
// profile_idc, the constraint flags and level_idc precede an SPS's id.
constexpr int kSpsBytesBeforeId = 3;

}  // namespace

uint32_t H264_ParameterSetId(const std::vector<uint8_t>& unit) {
  const int skip = NalUnitType(unit.empty() ? 0 : unit[0]) == kNalSps ? kSpsBytesBeforeId : 0;
  // An SPS needs at least 5 bytes and a PPS 2: the header, the skipped bytes and one byte of id.
  if (unit.size() < size_t(1 + skip + 1)) return 0;
  RbspReader bits(unit.data() + 1 + skip, static_cast<int>(unit.size()) - 1 - skip);
  return bits.ReadUE();
}

bool MP4Track_TakeParameterSet(MP4TrackDescription* desc, const uint8_t* unit, size_t size, int type) {
  if (type != kNalSps && type != kNalPps) return false;
  std::vector<uint8_t>& first = type == kNalSps ? desc->sps : desc->pps;
  std::vector<std::vector<uint8_t>>& more = type == kNalSps ? desc->extraSps : desc->extraPps;
  const std::vector<uint8_t> set(unit, unit + size);
  if (first.empty()) {
    first = set;
    if (type == kNalSps && size >= 4) {
      desc->avcProfile = unit[1];
      desc->avcCompatibility = unit[2];
      desc->avcLevel = unit[3];
    }
    return true;
  }
  const uint32_t id = H264_ParameterSetId(set);
  if (H264_ParameterSetId(first) == id) return first == set;
  for (const std::vector<uint8_t>& known : more) {
    if (H264_ParameterSetId(known) == id) return known == set;
  }
  // The first set is not in `more`, hence the 1.
  if (1 + more.size() >= (type == kNalSps ? kMaxSps : kMaxPps)) return false;
  more.push_back(set);
  return true;
}
