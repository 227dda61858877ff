// The Annex B output policy of the H.264 parser, for transport streams: an
// access unit is one picture with every NAL unit that belongs to it
// (parameter sets, SEI and delimiters included), each behind a 4-byte start
// code. With delimiters on, a unit that does not begin with an access unit
// delimiter gets one in front, whose primary_pic_type names the slice types
// of the picture (ISO/IEC 13818-1 asks for one in every H.264 access unit of
// a transport stream). An IDR picture that comes without parameter sets gets
// the latest SPS and PPS (behind its delimiter), so a receiver that joins a
// stream decodes from the next IDR picture.
#pragma once

#include <vector>

#include "writer/parsers/nalu_modifier.h"
#include "writer/parsers/parser_h264_base.h"

class AnnexBNALUModifier final : public NALUModifier {
 public:
  // Switches the delimiters off; without `keepConfiguration` the parameter
  // sets seen so far are forgotten.
  void Reset(bool keepConfiguration) override;
  int FindAccessUnit(std::span<const NalUnitRecord> queued, const BYTE* buffer) override;
  int GetOutputSize(std::span<const NalUnitRecord> unit, const BYTE* buffer) override;
  int WriteHeader(std::span<const NalUnitRecord> unit, const BYTE* buffer, BYTE* out, int capacity) override;
  int WriteNalu(const NalUnitRecord& nal, const BYTE* buffer, BYTE* out, int capacity) override;
  // Clears the unit's configuration flag: every unit is a picture.
  void FinishAccessUnit(BS::MediaPacket* packet) override;

  bool GetInsertAccessUnitDelimiter() const { return insertDelimiter_; }
  void SetInsertAccessUnitDelimiter(bool on) { insertDelimiter_ = on; }

 private:
  bool NeedsDelimiter(std::span<const NalUnitRecord> unit) const;
  bool NeedsParameterSets(std::span<const NalUnitRecord> unit) const;
  int ParameterSetsSize() const;
  int WriteParameterSets(BYTE* out, int capacity);

  bool insertDelimiter_ = false;
  // The payloads of the latest SPS and PPS written (empty before the first).
  std::vector<BYTE> sps_;
  std::vector<BYTE> pps_;
  // The unit being written needs them and its own delimiter is still to come.
  bool setsPending_ = false;
};

// The H.264 parser of the TS writer.
using CParserH264AnnexB = CParserH264Base<AnnexBNALUModifier>;
