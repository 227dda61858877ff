// The machine's processor load in percent, from the kernel's counters.
//
// Threads: the engine's CPU-load thread calls it; the previous reading is
// kept per caller (a CpuLoadMeter each), so no state is shared.
#pragma once

#include <cstdint>

namespace engine {

class CpuLoadMeter {
 public:
  // Busy time over all time since the previous call, 0..100 (0 at the first call).
  int Measure();

 private:
  std::uint64_t busy_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace engine
