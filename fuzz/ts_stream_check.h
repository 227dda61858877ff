// Checks a transport stream the packetizer wrote: whole 188-byte packets with
// the sync byte, a continuity counter that runs on by one per packet carrying
// payload on every PID but the null PID, and, per media PID, the units' bytes
// after their PES headers, in order, exactly as given.
#pragma once

#include <map>
#include <vector>

#include "winbase/types.h"

namespace fuzz {

class TsStreamCheck {
 public:
  // A unit given to the packetizer on `pid`.
  void ExpectUnit(LONG pid, const BYTE* data, LONG size);
  // Checks `packets` (written in this order); aborts on the first fault.
  void CheckPackets(const BYTE* packets, std::size_t size);
  // Aborts unless every unit given came out whole.
  void CheckAllUnitsOut() const;

 private:
  void CheckPacket(const BYTE* packet);

  std::map<LONG, std::vector<BYTE>> expected_;  // unit bytes per media PID
  std::map<LONG, std::vector<BYTE>> received_;
  std::map<LONG, int> continuity_;  // last counter per PID
};

}  // namespace fuzz
