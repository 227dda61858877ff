// The AAC parser of the RTMP writer: units in the form RTMP audio messages
// carry. A configuration unit (FLV audio tag header 0xAF, AACPacketType 0,
// the AudioSpecificConfig; `marker` 1) comes first and again whenever the
// stream's configuration changes; every frame then follows as 0xAF, 0x01 and
// the raw frame without its ADTS header.
#pragma once

#include <optional>

#include "writer/parsers/parser_aac_base.h"

class CParserAACRTMP final : public CParserAACBase {
 public:
  // Unless kResetKeepConfiguration (parser_reset.h) is given, the next frame
  // is preceded by a configuration unit again.
  void Reset(DWORD flags) override;

 protected:
  bool MakeAccessUnit(const AdtsHeader& header) override;

 private:
  bool QueueConfiguration(const std::array<BYTE, 2>& config);

  std::optional<std::array<BYTE, 2>> sentConfig_;  // the AudioSpecificConfig the receiver holds
};
