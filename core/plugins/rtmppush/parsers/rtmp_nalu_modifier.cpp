#include "core/plugins/rtmppush/parsers/rtmp_nalu_modifier.h"

#include <algorithm>
#include <cstring>

#include "common/debuglog.h"
#include "writer/parsers/h264_picture_boundary.h"
#include "codecs/h264_slice_patch.h"

namespace {

constexpr int kLengthPrefix = 4;
constexpr int kConfigurationOverhead = 11;
constexpr int kMinSliceGrowth = 64;

bool IsValidQp(int qp) { return qp >= 0 && qp <= 51; }

void PutBigEndian32(BYTE* out, uint32_t value) {
  out[0] = static_cast<BYTE>(value >> 24);
  out[1] = static_cast<BYTE>(value >> 16);
  out[2] = static_cast<BYTE>(value >> 8);
  out[3] = static_cast<BYTE>(value);
}

// Room for a slice whose header is rewritten: its escaping may change.
int SliceGrowth(int length) { return std::max(kMinSliceGrowth, length / 10); }

}  // namespace

RTMPNALUModifier::RTMPNALUModifier() {
  orvaDbgLog(TRACE, 0, L"RTMPNALUModifier::RTMPNALUModifier(): CHECK_PATCH_SLICE_HEADER is defined");
}

void RTMPNALUModifier::SetPassthroughPadding(bool on) {
  orvaDbgLog(TRACE, 0, L"RTMPNALUModifier::SetPassthroughPadding %d", on ? 1 : 0);
  padding_ = on;
}

void RTMPNALUModifier::Reset(bool keepConfiguration) {
  if (keepConfiguration && IsValidQp(qpSent_) && !sentSps_.empty() && !sentPps_.empty()) {
    state_ = kAwaitKnownParameterSets;
    return;
  }
  state_ = kAwaitParameterSets;
  qpSent_ = INT_MAX;
  sentSps_.clear();
  sentPps_.clear();
  sentParams_.reset();
}

int RTMPNALUModifier::FindAccessUnit(std::span<const NalUnitRecord> queued, const BYTE* buffer) {
  if (state_ == kAwaitParameterSets || state_ == kAwaitKnownParameterSets) return FindParameterSets(queued, buffer);
  const auto slice =
      std::find_if(queued.begin(), queued.end(), [](const NalUnitRecord& nal) { return IsSliceNal(nal.type); });
  if (slice == queued.end()) return 0;
  const int firstSlice = static_cast<int>(slice - queued.begin());
  if (const int count = FindChangedConfiguration(queued.first(firstSlice), buffer)) {
    state_ = kConfiguration;
    return count;
  }
  return FindPictureEnd(queued, firstSlice);
}

// The unit ends once both an SPS and a PPS are in it. The pictures ahead of
// them (after a reset inside a group of pictures) end at the first NAL unit
// after their slices that is no slice, and are a unit of their own, dropped
// by GetOutputSize: the configuration unit would otherwise take their time
// instead of the key frame's, and the parser would cut it at a delimiter.
int RTMPNALUModifier::FindParameterSets(std::span<const NalUnitRecord> queued, const BYTE* buffer) {
  bool sps = false;
  bool pps = false;
  bool slice = false;
  bool changed = false;
  for (size_t i = 0; i + 1 < queued.size(); ++i) {
    if (slice && !IsSliceNal(queued[i].type)) return static_cast<int>(i);
    slice = slice || IsSliceNal(queued[i].type);
    sps = sps || queued[i].type == kNalSps;
    pps = pps || queued[i].type == kNalPps;
    if (!sps || !pps) continue;
    if (state_ == kAwaitKnownParameterSets) {
      for (size_t j = 0; j <= i; ++j) changed = changed || ChangesConfiguration(queued[j], buffer);
    }
    state_ = state_ == kAwaitParameterSets || changed ? kConfiguration : kKnownParameterSets;
    return static_cast<int>(i) + 1;
  }
  return 0;
}

// Parameter sets ahead of a picture that differ from the configuration sent
// make a configuration unit of their own: up to the last of them.
int RTMPNALUModifier::FindChangedConfiguration(std::span<const NalUnitRecord> prefix, const BYTE* buffer) const {
  bool changed = false;
  int end = 0;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (prefix[i].type != kNalSps && prefix[i].type != kNalPps) continue;
    changed = changed || ChangesConfiguration(prefix[i], buffer);
    end = static_cast<int>(i) + 1;
  }
  return changed ? end : 0;
}

// An SPS that differs in any byte, or a PPS that differs in more than
// pic_init_qp (that is patched in the slices instead).
bool RTMPNALUModifier::ChangesConfiguration(const NalUnitRecord& nal, const BYTE* buffer) const {
  if (!sentParams_ || !nal.params) return false;
  if (nal.type == kNalSps) {
    const int length = nal.PayloadLength();
    return length != static_cast<int>(sentSps_.size()) ||
           std::memcmp(nal.Payload(buffer), sentSps_.data(), length) != 0;
  }
  if (nal.type != kNalPps) return false;
  H264PPS pps = nal.params->pps;
  pps.pic_init_qp = sentParams_->pps.pic_init_qp;
  return !(pps == sentParams_->pps);
}

RTMPNALUModifier::ConfigurationSets RTMPNALUModifier::FindConfigurationSets(std::span<const NalUnitRecord> unit,
                                                                            const BYTE* buffer) const {
  ConfigurationSets sets{sentSps_.data(), static_cast<int>(sentSps_.size()), sentPps_.data(),
                         static_cast<int>(sentPps_.size())};
  for (const NalUnitRecord& nal : unit) {
    if (nal.type == kNalSps) {
      sets.sps = nal.Payload(buffer);
      sets.spsLength = nal.PayloadLength();
    } else if (nal.type == kNalPps) {
      sets.pps = nal.Payload(buffer);
      sets.ppsLength = nal.PayloadLength();
    }
  }
  return sets;
}

// Nothing before the configuration: a picture the receiver could not decode is dropped.
int RTMPNALUModifier::GetOutputSize(std::span<const NalUnitRecord> unit, const BYTE* buffer) {
  if (state_ == kAwaitParameterSets || state_ == kAwaitKnownParameterSets) return 0;
  if (state_ == kConfiguration || state_ == kKnownParameterSets) {
    const ConfigurationSets sets = FindConfigurationSets(unit, buffer);
    return sets.spsLength + sets.ppsLength + kConfigurationOverhead;
  }
  int size = 0;
  for (const NalUnitRecord& nal : unit) {
    if (IsSliceNal(nal.type)) size += nal.PayloadLength() + kLengthPrefix + SliceGrowth(nal.PayloadLength());
    if (nal.type == kNalFillerData && padding_) size += nal.PayloadLength() + kLengthPrefix;
  }
  return size;
}

int RTMPNALUModifier::WriteHeader(std::span<const NalUnitRecord> unit, const BYTE* buffer, BYTE* out, int capacity) {
  if (state_ != kConfiguration) return 0;
  const ConfigurationSets sets = FindConfigurationSets(unit, buffer);
  if (sets.spsLength < 4 || sets.ppsLength < 1) return 0;
  sentSps_.assign(sets.sps, sets.sps + sets.spsLength);
  sentPps_.assign(sets.pps, sets.pps + sets.ppsLength);
  sentParams_ = unit.back().params;
  const int qp = sentParams_ ? sentParams_->pps.pic_init_qp : INT_MAX;
  qpSent_ = IsValidQp(qp) ? qp : INT_MAX;
  orvaDbgLog(TRACE, 1, L"RTMPNALUModifier::WriteHeader: pic_init_qp %d", qpSent_);
  return WriteConfigurationRecord(sets, out, capacity);
}

// configurationVersion 1, profile, compatibility and level from the SPS, 4-byte
// NAL lengths, one SPS and one PPS with 16-bit lengths.
int RTMPNALUModifier::WriteConfigurationRecord(const ConfigurationSets& sets, BYTE* out, int capacity) const {
  const int size = sets.spsLength + sets.ppsLength + kConfigurationOverhead;
  if (size > capacity || sets.spsLength > 0xFFFF || sets.ppsLength > 0xFFFF) return 0;
  BYTE* p = out;
  *p++ = 1;
  p = std::copy_n(sets.sps + 1, 3, p);
  *p++ = 0xFF;  // 6 reserved bits, lengthSizeMinusOne 3
  *p++ = 0xE1;  // 3 reserved bits, one SPS
  *p++ = static_cast<BYTE>(sets.spsLength >> 8);
  *p++ = static_cast<BYTE>(sets.spsLength);
  p = std::copy_n(sets.sps, sets.spsLength, p);
  *p++ = 1;
  *p++ = static_cast<BYTE>(sets.ppsLength >> 8);
  *p++ = static_cast<BYTE>(sets.ppsLength);
  std::copy_n(sets.pps, sets.ppsLength, p);
  return size;
}

int RTMPNALUModifier::WriteNalu(const NalUnitRecord& nal, const BYTE* buffer, BYTE* out, int capacity) {
  if (state_ == kConfiguration || state_ == kKnownParameterSets) return 0;
  if (!IsSliceNal(nal.type) && !(nal.type == kNalFillerData && padding_)) return 0;
  return WriteSlice(nal, buffer, out, capacity);
}

int RTMPNALUModifier::WriteSlice(const NalUnitRecord& nal, const BYTE* buffer, BYTE* out, int capacity) const {
  const int length = nal.PayloadLength();
  if (capacity < length + kLengthPrefix) return 0;
  int written = 0;
  if (PatchSlice(nal, buffer, out + kLengthPrefix, capacity - kLengthPrefix, &written)) {
    PutBigEndian32(out, static_cast<uint32_t>(written));
    return written + kLengthPrefix;
  }
  PutBigEndian32(out, static_cast<uint32_t>(length));
  std::memcpy(out + kLengthPrefix, nal.Payload(buffer), length);
  return length + kLengthPrefix;
}

// Rewrites the slice when its PPS's pic_init_qp differs from the one sent;
// false when it is to be sent as it is.
bool RTMPNALUModifier::PatchSlice(const NalUnitRecord& nal, const BYTE* buffer, BYTE* out, int capacity,
                                  int* written) const {
  if (!nal.sliceParsed || !IsValidQp(qpSent_)) return false;
  const int qpLast = nal.params->pps.pic_init_qp;
  orvaDbgLog(TRACE, 9, L"RTMPNALUModifier::WriteNalu: qpLast %d, qpSent %d diff qp %d", qpLast, qpSent_,
             qpLast - qpSent_);
  if (!IsValidQp(qpLast) || qpLast == qpSent_) return false;
  orvaDbgLog(TRACE, 9, L"RTMPNALUModifier::WriteNalu: Patch slice header qp %d", qpLast - qpSent_);
  const int result = PatchSliceHeader(nal.Payload(buffer), nal.PayloadLength(), nal.params->sps, nal.params->pps,
                                      qpLast - qpSent_, out, capacity, written);
  if (result == 0) return true;
  orvaDbgLog(TRACE, 0, L"RTMPNALUModifier::WriteNalu: Patch slice header failed with result %d", result);
  return false;
}

void RTMPNALUModifier::FinishAccessUnit(BS::MediaPacket* packet) {
  packet->marker = state_ == kConfiguration ? 1 : 0;
  state_ = kPictures;
}
