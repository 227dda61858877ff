#include "writer/parsers/parser_mpeg2a.h"

#include "common/debuglog.h"

namespace {

constexpr double kBufferTimeStart = -0.2;
constexpr LONG kOutputMode = 1;

// The track's codec id: MPEG-1 audio (and the reserved version), MP3 for
// MPEG-1 Layer III, the MPEG audio payload type for MPEG-2 and 2.5.
LONG MpegAudioCodecId(const MpegAudioHeader& header) {
  if (header.version == kMpegVersion2 || header.version == kMpegVersion25) return BS::kCodecMpeg1AudioPayload;
  return header.layer == kMpegLayer3 ? BS::kCodecMp3 : BS::kCodecMpeg1Audio;
}

}  // namespace

CParserMPEG2A::CParserMPEG2A() {
  format_.kind = BS::kTrackAudio;
  format_.codec_id = BS::kCodecMpeg1AudioPayload;
}

bool CParserMPEG2A::Init(LONG bufferSize, bool ignoreTimes) {
  {
    COwnedLockGuard guard(parser_lock_);
    ignoreTimes_ = ignoreTimes;
  }
  return BS::CBaseParser::Init(bufferSize, kOutputMode);
}

void CParserMPEG2A::Reset(DWORD flags) {
  {
    COwnedLockGuard guard(parser_lock_);
    runningTime_ = 0.0;
    bufferTime_ = kBufferTimeStart;
  }
  BS::CBaseParser::Reset(flags);
}

// One frame after the other; a frame waits until all its bytes are buffered.
void CParserMPEG2A::Parse(const BYTE* /*buffer*/, LONG /*start*/, LONG /*length*/) {
  while (fill_ > 0) {
    MpegAudioHeader header;
    int frameLength = 0;
    if (!ReadFrameHeader(&header, &frameLength)) return;
    UpdateTrackFormat(header);
    SetBaseTime();
    if (fill_ < frameLength || !MakeAccessUnit(header, frameLength)) return;
  }
}

// Brings the next frame header to the front of the buffer; false to wait for
// more bytes. Bytes before the sync bytes are dropped; a header that gives no
// usable frame, or whose frame is not followed by the next sync bytes, loses
// its first sync byte only, so the search starts again right behind it.
bool CParserMPEG2A::ReadFrameHeader(MpegAudioHeader* header, int* frameLength) {
  for (;;) {
    const int sync = FindMpegAudioSync(Data(), fill_);
    const LONG garbage = sync < 0 ? fill_ - 1 : sync;
    if (garbage > 0) {
      orvaDbgLog(TRACE, 0, L"CParserMPEG2A::Parse: Warning: %d bytes without MPEG audio sync dropped", garbage);
      Consume(garbage);
    }
    if (sync < 0 || fill_ < kMpegAudioHeaderSize) return false;
    *header = ReadMpegAudioHeader(Data());
    *frameLength = MpegAudioFrameLength(*header);
    if (*frameLength <= kMpegAudioHeaderSize) {
      orvaDbgLog(TRACE, 0,
                 L"CParserMPEG2A::Parse: Error: unusable MPEG audio header (layer %d, bitrate index %d, "
                 L"sampling frequency index %d), header skipped",
                 header->layer, header->bitrate_index, header->sampling_frequency_index);
    } else if (!IsFollowedBySync(*frameLength)) {
      orvaDbgLog(TRACE, 0,
                 L"CParserMPEG2A::Parse: Error: damaged MPEG audio frame (%d bytes, no sync behind it), header "
                 L"skipped",
                 *frameLength);
    } else {
      return true;
    }
    Consume(1);
  }
}

// When the bytes after the frame are already buffered they must begin the
// next frame; a false sync inside damaged data, or a cut frame, would
// otherwise swallow the frame behind it.
bool CParserMPEG2A::IsFollowedBySync(int frameLength) const {
  return fill_ < frameLength + 2 || FindMpegAudioSync(Data() + frameLength, 2) == 0;
}

void CParserMPEG2A::UpdateTrackFormat(const MpegAudioHeader& header) {
  format_.codec_id = MpegAudioCodecId(header);
  format_.bitrate = MpegAudioBitrateKbps(header) * 1000;
  format_.param = 0;
  format_.audio.bitrate = format_.bitrate;
  format_.audio.sample_rate = MpegAudioSampleRate(header);
  format_.audio.channels = MpegAudioChannels(header);
  format_.audio.mpeg_layer = 4 - header.layer;
  format_.audio.mpeg_mode = header.channel_mode;
  format_.codec_private_size = 0;
}

// The running time gives the frame's time; an input time at or before the
// frame re-anchors it. Ignored input times are still taken, so they do not pile up.
void CParserMPEG2A::SetBaseTime() {
  if (ignoreTimes_) {
    base_time_ = BS::kNoTime;
    if (HasTimestampUpTo(0)) LookupTimestamp(0);
    return;
  }
  base_time_ = static_cast<LONGLONG>(runningTime_ * 1000.0);
  if (HasTimestampUpTo(0)) time_offset_ = LookupTimestamp(0) - base_time_;
}

bool CParserMPEG2A::MakeAccessUnit(const MpegAudioHeader& header, int frameLength) {
  BS::MediaPacket* unit = CreateAccessUnit(0, frameLength, 0);
  if (!unit) return false;
  unit->duration_seconds = static_cast<double>(MpegAudioFrameSamples(header)) / MpegAudioSampleRate(header);
  unit->duration = static_cast<LONGLONG>(unit->duration_seconds * 1000.0);
  unit->frame_type = BS::kFrameSync;
  unit->position_time = static_cast<LONGLONG>(bufferTime_ * 1000.0);
  bufferTime_ += unit->size * 8.0 / BS::kAssumedAudioBitrate;
  units_.push_back(unit);
  Consume(frameLength);
  runningTime_ += unit->duration_seconds;
  return true;
}
