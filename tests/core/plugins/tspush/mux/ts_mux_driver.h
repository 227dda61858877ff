// A test-only multiplexing loop over CTsPacketizer, run the way the transport
// stream sink runs it: the track whose head unit has the smallest decode time
// goes next (ties to the earlier track), one packet per pass; a video unit
// drives the mux clock (an audio unit when there is no video left); PAT, PMT
// and, at a constant mux rate, SDT are repeated at the table interval; at a
// constant rate null packets keep the packet clock up with the mux clock;
// PCR-only packets go wherever the packetizer asks for one.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "core/plugins/tspush/mux/ts_packetizer.h"
#include "core/plugins/tspush/mux/ts_tables.h"
#include "ts_test_support.h"

namespace tstest {

struct MuxDriverSettings {
  TsProgramIds ids;
  double psi_interval = 0.2;  // s
  TsPacketizerSettings packetizer;
  std::string provider_name;
  std::string service_name;
};

// Writes every queued unit of `tracks` (each with MPEG2TSSpecificData) and
// answers the transport stream; the queues are empty afterwards.
Bytes MultiplexTracks(std::deque<std::unique_ptr<BS::track_t>>& tracks, const MuxDriverSettings& settings);

}  // namespace tstest
