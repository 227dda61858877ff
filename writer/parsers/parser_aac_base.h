// The AAC elementary-stream parser for ADTS input: it finds the frames,
// keeps the track's audio parameters and its two-byte AudioSpecificConfig
// (codec private data), and makes one access unit per frame. Unit times are
// the input times where chunks carry them, continued between them by the
// frame durations (1024 samples per raw data block).
//
// CParserAACBase's units are whole ADTS frames; CParserAACRTMP
// (parser_aac_rtmp.h) changes the unit format.
//
// Threads: as BS::CBaseParser (the sink calls in under its own lock; Parse
// runs under parser_lock_).
#pragma once

#include "codecs/adts_header.h"
#include "writer/parsers/base_parser.h"

class CParserAACBase : public BS::CBaseParser {
 public:
  CParserAACBase();

  // Allocates the input buffer and resets the parser; `untimed` units get no times.
  bool Init(LONG bufferSize, bool untimed);
  void Reset(DWORD flags) override;

 protected:
  void Parse(const BYTE* buffer, LONG start, LONG length) override;
  // Queues the unit of the frame at the front of the buffer (`header`) and
  // consumes the frame; false when no unit could be made.
  virtual bool MakeAccessUnit(const AdtsHeader& header);
  // Sets the unit's duration and position time and queues it.
  void QueueUnit(BS::MediaPacket* unit, const AdtsHeader& header);

 private:
  bool ReadFrameHeader(AdtsHeader* header);
  bool IsFollowedBySync(const AdtsHeader& header) const;
  void UpdateTrackFormat(const AdtsHeader& header);
  void SetBaseTime();

  double runningClock_ = 0.0;   // seconds: the duration of the units made since the reset
  double positionClock_ = 0.0;  // seconds, for the units' position times
  LONG positionRate_ = 0;       // bit/s
  bool untimed_ = false;
};
