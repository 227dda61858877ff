/*
 * Turns ADTS frames into tagged units for RTMP. MakeAccessUnit derives the configuration from each
 * frame header and compares it with sentConfig_; on a difference the configuration unit is queued
 * first, so it precedes the frame that needs it. A full Reset empties sentConfig_, which forces a
 * new one.
 */
#include "core/plugins/rtmppush/parsers/parser_aac_rtmp.h"

#include "writer/parsers/parser_reset.h"

namespace {

constexpr BYTE kAudioTagHeader = 0xAF;  // SoundFormat 10 (AAC), 44 kHz, 16 bit, stereo
constexpr BYTE kAacSequenceHeader = 0x00;
constexpr BYTE kAacRaw = 0x01;
constexpr LONG kTagHeaderSize = 2;

}  // namespace

void CParserAACRTMP::Reset(DWORD flags) {
  {
    COwnedLockGuard guard(parser_lock_);
    if (!(flags & kResetKeepConfiguration)) sentConfig_.reset();
  }
  CParserAACBase::Reset(flags);
}

bool CParserAACRTMP::QueueConfiguration(const std::array<BYTE, 2>& config) {
  // The offset is added only to a real time, so kNoTime stays recognisable.
  const LONGLONG time = base_time_ == BS::kNoTime ? BS::kNoTime : base_time_ + time_offset_;
  BS::MediaPacket* unit = BS::NewMediaPacket(kTagHeaderSize + 2, time, time, GetPositionTime());
  if (!unit) return false;
  unit->data[0] = kAudioTagHeader;
  unit->data[1] = kAacSequenceHeader;
  unit->data[2] = config[0];
  unit->data[3] = config[1];
  unit->marker = 1;
  units_.push_back(unit);
  // Recorded only once the unit is queued, so after a failed allocation the next attempt tries
  // again.
  sentConfig_ = config;
  return true;
}

bool CParserAACRTMP::MakeAccessUnit(const AdtsHeader& header) {
  const std::array<BYTE, 2> config = AudioSpecificConfig(header);
  // An empty sentConfig_ differs from every configuration.
  if (sentConfig_ != config && !QueueConfiguration(config)) return false;
  const LONG headerLength = AdtsHeaderLength(header);
  BS::MediaPacket* unit = CreateAccessUnit(headerLength, header.aac_frame_length - headerLength, kTagHeaderSize);
  if (!unit) return false;
  unit->data[0] = kAudioTagHeader;
  unit->data[1] = kAacRaw;
  QueueUnit(unit, header);
  Consume(header.aac_frame_length);
  return true;
}
