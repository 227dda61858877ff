#include "writer/parsers/parser_aac_base.h"

#include "common/debuglog.h"

namespace {

constexpr double kPositionClockStart = -0.2;

}  // namespace

CParserAACBase::CParserAACBase() {
  format_.kind = BS::kTrackAudio;
  format_.codec_id = BS::kCodecAac;
}

bool CParserAACBase::Init(LONG bufferSize, bool untimed) {
  {
    COwnedLockGuard guard(parser_lock_);
    untimed_ = untimed;
  }
  return BS::CBaseParser::Init(bufferSize, 1);
}

void CParserAACBase::Reset(DWORD flags) {
  {
    COwnedLockGuard guard(parser_lock_);
    positionRate_ = BS::kAssumedAudioBitrate;
    runningClock_ = 0.0;
    positionClock_ = kPositionClockStart;
  }
  BS::CBaseParser::Reset(flags);
}

// One frame after the other; bytes that are no frame are dropped with a log line.
void CParserAACBase::Parse(const BYTE* /*buffer*/, LONG /*start*/, LONG /*length*/) {
  while (fill_ > 0) {
    AdtsHeader header;
    if (!ReadFrameHeader(&header)) return;
    UpdateTrackFormat(header);
    SetBaseTime();
    if (fill_ < header.aac_frame_length || !MakeAccessUnit(header)) return;
    runningClock_ += static_cast<double>(AdtsFrameSamples(header)) / AdtsSampleRate(header.sampling_frequency_index);
  }
}

// Finds the next frame header at the front of the buffer; false to wait for
// more bytes. A header that cannot be an ADTS frame loses its sync byte only.
bool CParserAACBase::ReadFrameHeader(AdtsHeader* header) {
  for (;;) {
    const int sync = FindAdtsSync(Data(), fill_);
    const LONG garbage = sync < 0 ? fill_ - 1 : sync;
    if (garbage > 0) {
      orvaDbgLog(TRACE, 0, L"CParserAACBase::ParseData: Warning: %d bytes without ADTS syncword dropped", garbage);
      Consume(garbage);
    }
    if (sync < 0 || fill_ < kAdtsHeaderSize) return false;
    *header = ReadAdtsHeader(Data());
    if (AdtsSampleRate(header->sampling_frequency_index) == 0) {
      orvaDbgLog(TRACE, 0, L"CParserAACBase::ParseData: Error: reserved sampling_frequency_index %d, header skipped",
                 header->sampling_frequency_index);
    } else if (header->layer != 0 || header->aac_frame_length <= AdtsHeaderLength(*header) ||
               !IsFollowedBySync(*header)) {
      orvaDbgLog(TRACE, 0,
                 L"CParserAACBase::ParseData: Error: damaged ADTS header (layer %d, aac_frame_length %d), "
                 L"header skipped",
                 header->layer, header->aac_frame_length);
    } else {
      return true;
    }
    Consume(1);
  }
}

// When the bytes after the frame are already buffered, they must begin the
// next frame; a false syncword inside damaged data would otherwise swallow
// the frames that follow it.
bool CParserAACBase::IsFollowedBySync(const AdtsHeader& header) const {
  const LONG next = header.aac_frame_length;
  return fill_ < next + 2 || FindAdtsSync(Data() + next, 2) == 0;
}

void CParserAACBase::UpdateTrackFormat(const AdtsHeader& header) {
  format_.audio.channels = AdtsChannels(header.channel_configuration);
  format_.audio.sample_rate = AdtsSampleRate(header.sampling_frequency_index);
  format_.param = header.adts_buffer_fullness;
  const std::array<BYTE, 2> config = AudioSpecificConfig(header);
  format_.codec_private[0] = config[0];
  format_.codec_private[1] = config[1];
  format_.codec_private_size = 2;
}

// The running clock gives the frame's time; an input time at or before the
// frame re-anchors it.
void CParserAACBase::SetBaseTime() {
  if (untimed_) {
    base_time_ = BS::kNoTime;
    return;
  }
  base_time_ = static_cast<LONGLONG>(runningClock_ * 1000.0);
  if (HasTimestampUpTo(0)) time_offset_ = LookupTimestamp(0) - base_time_;
}

bool CParserAACBase::MakeAccessUnit(const AdtsHeader& header) {
  BS::MediaPacket* unit = CreateAccessUnit(0, header.aac_frame_length, 0);
  if (!unit) return false;
  QueueUnit(unit, header);
  Consume(header.aac_frame_length);
  return true;
}

void CParserAACBase::QueueUnit(BS::MediaPacket* unit, const AdtsHeader& header) {
  unit->duration_seconds =
      static_cast<double>(AdtsFrameSamples(header)) / AdtsSampleRate(header.sampling_frequency_index);
  unit->duration = static_cast<LONGLONG>(unit->duration_seconds * 1000.0);
  unit->frame_type = BS::kFrameSync;
  unit->position_time = static_cast<LONGLONG>(positionClock_ * 1000.0);
  positionClock_ += unit->size * 8.0 / positionRate_;
  units_.push_back(unit);
}
