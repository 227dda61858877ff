// The MPEG audio parser of the TS writer: one access unit per MPEG-1/2 audio
// frame (Layers I to III), with the track's codec, bitrate, sample rate,
// channels, layer and channel mode taken from the frame headers. Unit times
// run on by the frame durations and are re-anchored to the input times where
// chunks carry them.
//
// Threads: as BS::CBaseParser (the sink calls in under its own lock; Parse
// runs under parser_lock_).
#pragma once

#include "codecs/mpeg_audio_header.h"
#include "writer/parsers/base_parser.h"

class CParserMPEG2A final : public BS::CBaseParser {
 public:
  CParserMPEG2A();

  // Allocates the input buffer and resets the parser; with `ignoreTimes` the
  // units get no times.
  bool Init(LONG bufferSize, bool ignoreTimes);
  void Reset(DWORD flags) override;

 protected:
  void Parse(const BYTE* buffer, LONG start, LONG length) override;

 private:
  bool ReadFrameHeader(MpegAudioHeader* header, int* frameLength);
  bool IsFollowedBySync(int frameLength) const;
  void UpdateTrackFormat(const MpegAudioHeader& header);
  void SetBaseTime();
  bool MakeAccessUnit(const MpegAudioHeader& header, int frameLength);

  bool ignoreTimes_ = false;
  double runningTime_ = 0.0;  // seconds: the duration of the units made since the reset
  double bufferTime_ = 0.0;   // seconds, for the units' position times
};
