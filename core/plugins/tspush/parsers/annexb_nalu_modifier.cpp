/*
 * Decides where an H.264 access unit ends and writes it out with 4-byte start codes, adding a
 * delimiter or parameter sets where they are lacking. GetOutputSize counts the bytes for a unit,
 * WriteHeader writes what goes in front, and WriteNalu then copies one NAL unit per call.
 * WriteNalu also stores each SPS and PPS it writes, and later IDR pictures draw on these copies.
 * setsPending_ carries the decision from WriteHeader to WriteNalu, so the header has to be written
 * before the NAL units of the same unit.
 */
#include "core/plugins/tspush/parsers/annexb_nalu_modifier.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "writer/parsers/h264_picture_boundary.h"

namespace {

constexpr std::array<BYTE, 4> kStartCode = {0x00, 0x00, 0x00, 0x01};
constexpr int kDelimiterSize = 6;  // start code, NAL header, primary_pic_type and the stop bit

constexpr unsigned SliceBit(H264SliceType type) { return 1u << type; }
constexpr unsigned kI = SliceBit(kSliceI), kP = SliceBit(kSliceP), kB = SliceBit(kSliceB);
constexpr unsigned kSI = SliceBit(kSliceSI), kSP = SliceBit(kSliceSP);
constexpr unsigned kAnySlice = kI | kP | kB | kSI | kSP;
// The slice types each primary_pic_type value allows, by value (0 to 7).
constexpr std::array<unsigned, 8> kPrimaryPicTypeSlices = {kI,        kI | kP,  kI | kP | kB,        kSI,
                                                           kSI | kSP, kI | kSI, kI | kSI | kP | kSP, kAnySlice};

// The first primary_pic_type that allows every slice of the unit; a slice
// whose header could not be read may be of any type.
unsigned PrimaryPicType(std::span<const NalUnitRecord> unit) {
  unsigned present = 0;
  for (const NalUnitRecord& nal : unit) {
    if (IsSliceNal(nal.type)) present |= nal.sliceParsed ? 1u << nal.slice.slice_type : kAnySlice;
  }
  unsigned type = 0;
  while ((present & ~kPrimaryPicTypeSlices[type]) != 0) ++type;
  return type;
}

}  // namespace

void AnnexBNALUModifier::Reset(bool keepConfiguration) {
  insertDelimiter_ = false;
  setsPending_ = false;
  if (keepConfiguration) return;
  sps_.clear();
  pps_.clear();
}

int AnnexBNALUModifier::FindAccessUnit(std::span<const NalUnitRecord> queued, const BYTE* /*buffer*/) {
  const auto slice =
      std::find_if(queued.begin(), queued.end(), [](const NalUnitRecord& nal) { return IsSliceNal(nal.type); });
  // Parameter sets, SEI or delimiters alone make no picture, so they stay queued until a slice
  // follows.
  if (slice == queued.end()) return 0;
  return FindPictureEnd(queued, static_cast<int>(slice - queued.begin()));
}

bool AnnexBNALUModifier::NeedsDelimiter(std::span<const NalUnitRecord> unit) const {
  return insertDelimiter_ && !unit.empty() && unit.front().type != kNalAccessUnitDelimiter;
}

// An IDR picture without a parameter set of its own, once both sets are known.
bool AnnexBNALUModifier::NeedsParameterSets(std::span<const NalUnitRecord> unit) const {
  if (sps_.empty() || pps_.empty()) return false;
  bool idr = false;
  for (const NalUnitRecord& nal : unit) {
    // One set of either kind is enough to add nothing, so stored sets are not mixed with those the
    // unit brings.
    if (nal.type == kNalSps || nal.type == kNalPps) return false;
    idr = idr || nal.type == kNalIdrSlice;
  }
  return idr;
}

int AnnexBNALUModifier::ParameterSetsSize() const {
  // Two start codes and both payloads: an SPS of 20 bytes and a PPS of 4 make 32.
  return static_cast<int>(2 * kStartCode.size() + sps_.size() + pps_.size());
}

int AnnexBNALUModifier::WriteParameterSets(BYTE* out, int capacity) {
  // Cleared before the capacity test, so the sets are tried once per unit even when they do not
  // fit.
  setsPending_ = false;
  if (capacity < ParameterSetsSize()) return 0;
  BYTE* at = out;
  for (const std::vector<BYTE>* set : {&sps_, &pps_}) {
    at = std::copy(kStartCode.begin(), kStartCode.end(), at);
    at = std::copy(set->begin(), set->end(), at);
  }
  return static_cast<int>(at - out);
}

int AnnexBNALUModifier::GetOutputSize(std::span<const NalUnitRecord> unit, const BYTE* /*buffer*/) {
  // The same two tests decide in WriteHeader; if they drifted apart, the size counted here would
  // no longer match the bytes written.
  int size = NeedsDelimiter(unit) ? kDelimiterSize : 0;
  if (NeedsParameterSets(unit)) size += ParameterSetsSize();
  for (const NalUnitRecord& nal : unit) size += nal.PayloadLength() + static_cast<int>(kStartCode.size());
  return size;
}

// The delimiter, then the parameter sets an IDR picture lacks; when the unit
// brings its own delimiter, the sets follow it (WriteNalu).
int AnnexBNALUModifier::WriteHeader(std::span<const NalUnitRecord> unit, const BYTE* /*buffer*/, BYTE* out,
                                    int capacity) {
  setsPending_ = NeedsParameterSets(unit);
  const bool ownDelimiter = !unit.empty() && unit.front().type == kNalAccessUnitDelimiter;
  int written = 0;
  if (NeedsDelimiter(unit) && capacity >= kDelimiterSize) {
    std::copy(kStartCode.begin(), kStartCode.end(), out);
    out[4] = kNalAccessUnitDelimiter;                              // nal_ref_idc 0
    // The type fills the top three bits: type 1 gives 0x20, and with the stop bit 0x30.
    out[5] = static_cast<BYTE>(PrimaryPicType(unit) << 5 | 0x10);  // rbsp_stop_one_bit after the 3 bits
    written = kDelimiterSize;
  }
  // A delimiter has to stay first in its unit, so with one of the unit's own the sets wait for
  // WriteNalu.
  if (setsPending_ && !ownDelimiter) written += WriteParameterSets(out + written, capacity - written);
  return written;
}

int AnnexBNALUModifier::WriteNalu(const NalUnitRecord& nal, const BYTE* buffer, BYTE* out, int capacity) {
  const int length = nal.PayloadLength();
  const int size = length + static_cast<int>(kStartCode.size());
  if (capacity < size) return 0;
  std::copy(kStartCode.begin(), kStartCode.end(), out);
  std::memcpy(out + kStartCode.size(), nal.Payload(buffer), length);
  // Stored without the start code, which WriteParameterSets puts in front again. A new set
  // replaces the one before.
  if (nal.type == kNalSps) sps_.assign(nal.Payload(buffer), nal.Payload(buffer) + length);
  if (nal.type == kNalPps) pps_.assign(nal.Payload(buffer), nal.Payload(buffer) + length);
  if (nal.type == kNalAccessUnitDelimiter && setsPending_) return size + WriteParameterSets(out + size, capacity - size);
  return size;
}

void AnnexBNALUModifier::FinishAccessUnit(BS::MediaPacket* packet) { packet->marker = 0; }
