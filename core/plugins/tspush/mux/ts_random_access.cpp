#include "core/plugins/tspush/mux/ts_random_access.h"

#include "codecs/h264_nal_types.h"
#include "codecs/h264_start_code.h"
#include "writer/track_format.h"

namespace {

constexpr BYTE kSequenceHeaderCode = 0xB3;

// The NAL units before the first slice are few and short (delimiter,
// parameter sets, SEI), so the search stops long before the slice data.
bool StartsWithIdrPicture(const BS::MediaPacket& unit) {
  int startCodeLength = 0;
  for (int position = FindStartCode(unit.data, 0, unit.size, &startCodeLength); position >= 0;
       position = FindStartCode(unit.data, position + startCodeLength, unit.size, &startCodeLength)) {
    const int header = position + startCodeLength;
    if (header >= unit.size) return false;
    const int type = NalUnitType(unit.data[header]);
    if (IsSliceNal(type)) return type == kNalIdrSlice;
  }
  return false;
}

bool StartsWithSequenceHeader(const BS::MediaPacket& unit) {
  return unit.size >= 4 && unit.data[0] == 0 && unit.data[1] == 0 && unit.data[2] == 1 &&
         unit.data[3] == kSequenceHeaderCode;
}

}  // namespace

bool IsRandomAccessUnit(LONG codecId, const BS::MediaPacket& unit) {
  if (!unit.data) return false;
  switch (codecId) {
    case BS::kCodecH264: return StartsWithIdrPicture(unit);
    case BS::kCodecMpeg2Video: return StartsWithSequenceHeader(unit);
    default: return false;
  }
}
