// The transport stream writer's data on each of its tracks: media tracks and
// the table tracks (PAT, PMT, SDT) alike.
#pragma once

#include "winbase/types.h"
#include "writer/base_sink.h"
#include "writer/media_packet.h"

struct MPEG2TSSpecificData : public BS::CBaseTrackData {
  // Payload bytes of the track's current unit already written; 0 means the
  // next packet starts a unit (PES header, payload_unit_start_indicator).
  LONG bytes_sent = 0;
  LONG pid = 0;                 // 13 bits used
  bool pcr_carrier = false;     // packets of this track may carry the PCR
  LONG continuity_counter = 0;  // grows by one per packet, written modulo 16
  // The transport stream sink's unit being written, taken off the track's
  // queue so that its packets can be written without the sink lock.
  BS::MediaPacketPtr unit;
};
