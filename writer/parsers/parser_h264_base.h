// The generic H.264 elementary-stream parser. It takes an Annex B byte stream
// (3- or 4-byte start codes) in chunks of any size, cuts it into NAL units,
// keeps the latest sequence and picture parameter sets (also as the track's
// codec private data), groups the NAL units into access units as its output
// policy (a NALUModifier) decides, and hands the units to its reorder buffer,
// which gives them decode and presentation times. Damaged parameter sets and
// slice headers are logged and dropped, never used.
//
// CParserH264Base<Modifier> is the parser built with one output policy; the
// RTMP writer uses RTMPNALUModifier (rtmp_nalu_modifier.h).
//
// Threads: as BS::CBaseParser (the sink calls in under its own lock). Locks:
// reset_lock_ before parser_lock_; the reorder buffer's own lock is taken last.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "writer/parsers/h264_dpb.h"
#include "writer/parsers/nalu_modifier.h"
#include "writer/parsers/base_parser.h"

class CParserH264Core : public BS::CBaseParser {
 public:
  static constexpr int kMaxSpsSize = 1024;
  static constexpr int kMaxPpsSize = 4096;

  // Allocates the input buffer (`bufferSize` bytes: more than the largest
  // access unit) and resets the parser. With `reorder` off, times follow the
  // decoding order even where B pictures would need reordering.
  bool Init(LONG bufferSize, bool reorder);

  // Besides the base copy, the codec private data: SPS length (16-bit little
  // endian), SPS, PPS length, PPS; left empty when it exceeds its 512 bytes.
  bool GetTrackFormat(BS::TrackFormat* format) override;
  // The next unit from the reorder buffer; none before an SPS and a PPS were
  // seen. `final` processes the last buffered NAL unit and releases every unit.
  bool GetAccessUnit(BS::MediaPacket** unit, bool final) override;
  // kResetKeepConfiguration (parser_reset.h) keeps the output policy's
  // knowledge of the configuration the receiver holds.
  void Reset(DWORD flags) override;
  LONG Consume(LONG bytes) override;

 protected:
  explicit CParserH264Core(NALUModifier& modifier);

  void Parse(const BYTE* buffer, LONG start, LONG length) override;
  void OnInputDropped() override;

 private:
  void CutAtBufferEnd();
  bool SyncToStartCode(LONG* start);
  void ScanNalUnits(LONG start);
  void ProcessNalUnit(LONG offset, LONG length, int startCodeLength, bool final);
  bool AcceptNalUnit(NalUnitRecord& nal);
  bool AcceptSps(NalUnitRecord& nal);
  bool AcceptPps(NalUnitRecord& nal);
  bool AcceptSlice(NalUnitRecord& nal);
  void UpdateTrackFormat(const H264SPS& sps, double frameRate);
  void BuildAccessUnits(bool final);
  int EndAtDelimiter(int count) const;
  void TakeAccessUnit(int count);
  std::unique_ptr<H264AccessUnit> MakeAccessUnit(std::span<const NalUnitRecord> nals, int size);
  int AddNalUnit(H264AccessUnit& unit, const NalUnitRecord& nal, BYTE* out, int capacity);

  NALUModifier& modifier_;
  LONG nalStart_ = 0;        // the NAL unit being collected, in the input buffer
  int startCodeLength_ = 0;  // of that NAL unit; 0 when none is pending
  std::array<BYTE, kMaxSpsSize> sps_{};
  int spsLength_ = 0;
  std::array<BYTE, kMaxPpsSize> pps_{};
  int ppsLength_ = 0;
  std::vector<NalUnitRecord> nals_;  // not yet in an access unit, oldest first
  std::shared_ptr<const H264ParameterSets> params_;
  H264AdvancedDPB outputBuffer_;
  bool reorder_ = true;
};

template <class Modifier>
class CParserH264Base final : public CParserH264Core {
 public:
  CParserH264Base() : CParserH264Core(modifier_) {}

  Modifier& GetModifier() { return modifier_; }
  // Filler data sent like slices (only for policies that offer it).
  bool GetPassthroughPadding() { return modifier_.GetPassthroughPadding(); }
  void SetPassthroughPadding(bool on) { modifier_.SetPassthroughPadding(on); }
  // Access unit delimiters written ahead of units that lack one (only for
  // policies that offer it); a Reset switches them off again.
  void SetInsertAccessUnitDelimiter(bool on) {
    COwnedLockGuard guard(parser_lock_);
    modifier_.SetInsertAccessUnitDelimiter(on);
  }

 private:
  Modifier modifier_;
};
