#include "engine/util/cpu_load.h"

#include <fstream>
#include <string>

namespace engine {

int CpuLoadMeter::Measure() {
  std::ifstream stat("/proc/stat");
  std::string label;
  std::uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  if (!(stat >> label >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal) || label != "cpu") {
    return 0;
  }
  const std::uint64_t busy = user + nice + system + irq + softirq + steal;
  const std::uint64_t total = busy + idle + iowait;
  const bool first = total_ == 0;
  const std::uint64_t busyDelta = busy - busy_;
  const std::uint64_t totalDelta = total - total_;
  busy_ = busy;
  total_ = total;
  if (first || totalDelta == 0) return 0;
  return static_cast<int>(busyDelta * 100 / totalDelta);
}

}  // namespace engine
