// The transport stream sink's discontinuity mode: when a source's decode
// times jump back (a source restarting from 0), the units are shifted so
// that the written times go on from the last written one; forward jumps stay
// as they are. One bridge per kind of track (video, audio).
//
// Pure code.
#pragma once

#include <climits>

#include "winbase/types.h"
#include "writer/media_packet.h"

class DecodeTimeBridge {
 public:
  // Shifts the unit's decode and presentation times (those it has) when its
  // decode time is earlier than the last one written; answers the source's
  // decode time. A unit without a decode time is left alone.
  LONGLONG Apply(BS::MediaPacket* unit);

  LONGLONG Offset() const { return offset_; }
  LONGLONG PreviousSource() const { return previousSource_; }
  LONGLONG LastWritten() const { return lastWritten_; }

 private:
  LONGLONG previousSource_ = LLONG_MIN;
  LONGLONG lastWritten_ = LLONG_MIN;
  LONGLONG offset_ = 0;
};
