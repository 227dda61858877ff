// The RTMP output policy of the H.264 parser. The first access unit is the
// AVC decoder configuration record (ISO/IEC 14496-15) built from the stream's
// SPS and PPS, with `marker` 1; every later unit is one picture: its slices,
// each behind its 4-byte big-endian length (parameter sets, SEI and
// delimiters are left out). When the stream changes its SPS, or its PPS in
// more than pic_init_qp, a new configuration record is sent before the
// picture that uses it; when only pic_init_qp changes, the slices are
// rewritten to decode with the configuration the receiver holds.
#pragma once

#include <climits>
#include <memory>
#include <vector>

#include "writer/parsers/nalu_modifier.h"
#include "writer/parsers/parser_h264_base.h"

class RTMPNALUModifier final : public NALUModifier {
 public:
  RTMPNALUModifier();

  void Reset(bool keepConfiguration) override;
  int FindAccessUnit(std::span<const NalUnitRecord> queued, const BYTE* buffer) override;
  int GetOutputSize(std::span<const NalUnitRecord> unit, const BYTE* buffer) override;
  int WriteHeader(std::span<const NalUnitRecord> unit, const BYTE* buffer, BYTE* out, int capacity) override;
  int WriteNalu(const NalUnitRecord& nal, const BYTE* buffer, BYTE* out, int capacity) override;
  void FinishAccessUnit(BS::MediaPacket* packet) override;
  // Live publishing: a picture whose decode time came with it goes out at
  // once, instead of one picture plus the reorder depth later.
  bool TakesGivenDecodeTimes() const override { return true; }

  // Filler data (NAL type 12) sent like slices.
  bool GetPassthroughPadding() const { return padding_; }
  void SetPassthroughPadding(bool on);

 private:
  enum State {
    kPictures = 0,
    kAwaitParameterSets = 1,       // no configuration sent yet
    kAwaitKnownParameterSets = 2,  // the receiver kept the configuration over a reset
    kConfiguration = 3,            // the next unit is the configuration record
    kKnownParameterSets = 4,       // the next unit repeats the configuration: dropped
  };

  // The parameter sets of a configuration unit, or the ones sent before.
  struct ConfigurationSets {
    const BYTE* sps;
    int spsLength;
    const BYTE* pps;
    int ppsLength;
  };

  int FindParameterSets(std::span<const NalUnitRecord> queued, const BYTE* buffer);
  int FindChangedConfiguration(std::span<const NalUnitRecord> prefix, const BYTE* buffer) const;
  bool ChangesConfiguration(const NalUnitRecord& nal, const BYTE* buffer) const;
  ConfigurationSets FindConfigurationSets(std::span<const NalUnitRecord> unit, const BYTE* buffer) const;
  int WriteConfigurationRecord(const ConfigurationSets& sets, BYTE* out, int capacity) const;
  int WriteSlice(const NalUnitRecord& nal, const BYTE* buffer, BYTE* out, int capacity) const;
  bool PatchSlice(const NalUnitRecord& nal, const BYTE* buffer, BYTE* out, int capacity, int* written) const;

  State state_ = kAwaitParameterSets;
  // The configuration the receiver holds.
  std::vector<BYTE> sentSps_;
  std::vector<BYTE> sentPps_;
  std::shared_ptr<const H264ParameterSets> sentParams_;
  int qpSent_ = INT_MAX;  // pic_init_qp of the PPS sent; INT_MAX when none or outside 0..51
  bool padding_ = false;
};

// The H.264 parser of the RTMP writer.
using CParserH264RTMP = CParserH264Base<RTMPNALUModifier>;
