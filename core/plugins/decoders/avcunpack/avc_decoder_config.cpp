/*
 * Turns length-prefixed parameter sets into a decoder configuration record in one walk over the
 * header. Sequence sets go straight in behind the six fixed bytes, picture sets wait in a buffer
 * of their own, and the counts are filled in after the walk.
 */
#include "core/plugins/decoders/avcunpack/avc_decoder_config.h"

#include <algorithm>
#include <functional>

#include "codecs/h264_nal_types.h"

namespace {

// Calls `unit` for every NAL unit of the header: its first byte and length.
void ForEachUnit(const BYTE* header, size_t length, const std::function<void(const BYTE*, size_t)>& unit) {
  // This also keeps `length - 1` below from wrapping when the length is 0.
  if (length <= 3) return;
  for (size_t offset = 0; offset + 2 < length - 1;) {
    const size_t coded = (static_cast<size_t>(header[offset]) << 8) | header[offset + 1];
    const size_t size = std::min(coded, length - offset - 2);
    // A zero length ends the walk, because the callback reads unit[0].
    if (size < 1) return;
    unit(header + offset + 2, size);
    offset += size + 2;
  }
}

void AppendUnit(std::vector<BYTE>* record, const BYTE* unit, size_t size) {
  record->push_back(static_cast<BYTE>(size >> 8));
  record->push_back(static_cast<BYTE>(size));
  record->insert(record->end(), unit, unit + size);
}

}  // namespace

bool IsNalLengthFlag(DWORD flags) { return flags == 0 || flags == 1 || flags == 2 || flags == 4; }

std::vector<BYTE> BuildAvcDecoderConfig(const BYTE* header, size_t length, DWORD profile, DWORD level, DWORD flags) {
  // The fifth byte holds the NAL length size minus one under six set bits: flags 4 or 0 give 0xFF,
  // 2 gives 0xFD, 1 gives 0xFC.
  std::vector<BYTE> record = {1,
                              static_cast<BYTE>(profile != 0 ? profile : 0x40),
                              0x40,
                              static_cast<BYTE>(level != 0 ? level : 13),
                              static_cast<BYTE>(flags != 0 ? 0xFC | (flags - 1) : 0xFF),
                              0xE0};
  std::vector<BYTE> pictureSets;
  int spsCount = 0;
  int ppsCount = 0;
  ForEachUnit(header, length, [&](const BYTE* unit, size_t size) {
    const int type = NalUnitType(unit[0]);
    if (type == kNalSps && spsCount < kMaxConfigSps) {
      ++spsCount;
      AppendUnit(&record, unit, size);
      // A set that begins 67 64 00 1E puts 64 00 1E into bytes 1 to 3. begin() is taken after the
      // append, which may move the vector's storage.
      if (size > 3) std::copy(unit + 1, unit + 4, record.begin() + 1);
    } else if (type == kNalPps && ppsCount < kMaxConfigPps) {
      ++ppsCount;
      AppendUnit(&pictureSets, unit, size);
    }
  });
  // Three set bits sit above the five-bit count, so one set gives 0xE1.
  record[5] = static_cast<BYTE>(0xE0 + spsCount);
  record.push_back(static_cast<BYTE>(ppsCount));
  record.insert(record.end(), pictureSets.begin(), pictureSets.end());
  return record;
}
