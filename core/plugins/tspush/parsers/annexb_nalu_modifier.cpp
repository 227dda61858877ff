#include "core/plugins/tspush/parsers/annexb_nalu_modifier.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "writer/parsers/h264_picture_boundary.h"

namespace {

constexpr std::array<BYTE, 4> kStartCode = {0x00, 0x00, 0x00, 0x01};
// A delimiter NAL unit with primary_pic_type 0, the same for every picture:
// receivers look for the delimiter to find where a picture starts, not at its type.
constexpr std::array<BYTE, 6> kAccessUnitDelimiter = {0x00, 0x00, 0x00, 0x01, 0x09, 0x10};

}  // namespace

void AnnexBNALUModifier::Reset(bool /*keepConfiguration*/) { insertDelimiter_ = false; }

int AnnexBNALUModifier::FindAccessUnit(std::span<const NalUnitRecord> queued, const BYTE* /*buffer*/) {
  const auto slice =
      std::find_if(queued.begin(), queued.end(), [](const NalUnitRecord& nal) { return IsSliceNal(nal.type); });
  if (slice == queued.end()) return 0;
  return FindPictureEnd(queued, static_cast<int>(slice - queued.begin()));
}

bool AnnexBNALUModifier::NeedsDelimiter(std::span<const NalUnitRecord> unit) const {
  return insertDelimiter_ && !unit.empty() && unit.front().type != kNalAccessUnitDelimiter;
}

int AnnexBNALUModifier::GetOutputSize(std::span<const NalUnitRecord> unit, const BYTE* /*buffer*/) {
  int size = NeedsDelimiter(unit) ? static_cast<int>(kAccessUnitDelimiter.size()) : 0;
  for (const NalUnitRecord& nal : unit) size += nal.PayloadLength() + static_cast<int>(kStartCode.size());
  return size;
}

int AnnexBNALUModifier::WriteHeader(std::span<const NalUnitRecord> unit, const BYTE* /*buffer*/, BYTE* out,
                                    int capacity) {
  const int size = static_cast<int>(kAccessUnitDelimiter.size());
  if (!NeedsDelimiter(unit) || capacity < size) return 0;
  std::copy(kAccessUnitDelimiter.begin(), kAccessUnitDelimiter.end(), out);
  return size;
}

int AnnexBNALUModifier::WriteNalu(const NalUnitRecord& nal, const BYTE* buffer, BYTE* out, int capacity) {
  const int length = nal.PayloadLength();
  const int size = length + static_cast<int>(kStartCode.size());
  if (capacity < size) return 0;
  std::copy(kStartCode.begin(), kStartCode.end(), out);
  std::memcpy(out + kStartCode.size(), nal.Payload(buffer), length);
  return size;
}

void AnnexBNALUModifier::FinishAccessUnit(BS::MediaPacket* packet) { packet->marker = 0; }
