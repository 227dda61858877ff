// The PCM parser: cuts raw audio into units of 1920 bytes, or of one video
// frame's worth of samples once a frame duration is set. A unit's time is
// interpolated in milliseconds from the last known chunk time and the number
// of bytes since that chunk, so units between two chunk times get times of
// their own; times never go backwards and no two units share one. At the
// final flush the bytes left (whole sample frames) become a last, shorter unit.
#pragma once

#include "writer/parsers/base_parser.h"

namespace BS {

class CParserPCM : public CBaseParser {
 public:
  static constexpr LONG kUnitSize = 1920;

  bool Initialize(LONG bufferSize);
  // Units of trunc(sample rate x seconds) sample frames from now on (kept
  // across Reset). True when the frame holds a fraction of a sample frame
  // (above 0.0001), so its units cannot match the frame exactly. A duration
  // or format that gives no whole sample frame leaves the unit size as it was.
  bool SetFrameDuration(double seconds);
  bool GetAccessUnit(MediaPacket** unit, bool final) override;
  void Reset(DWORD flags) override;

 protected:
  void Parse(const BYTE* buffer, LONG start, LONG length) override;

 private:
  // Bits per second of the track's format; 1 when it does not say.
  LONGLONG BitsPerSecond() const;
  // Cuts a unit of `size` bytes from the buffer start.
  void CutUnit(LONG size);

  Timestamp anchor_{0, 0, false};   // the last chunk time taken
  LONGLONG last_time_ = kNoTime;    // time of the last unit cut
  LONG unit_size_ = kUnitSize;
};

}  // namespace BS
