#include "engine/util/cpu_load.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace engine {
namespace {

// The first line's counters, in clock ticks: user nice system idle iowait irq
// softirq steal (guest time is part of user time already). Older kernels
// give fewer: four at least; the missing ones count as 0. Waiting for I/O is idle time.
std::optional<std::pair<std::uint64_t, std::uint64_t>> ReadCpuLine(std::string_view statText) {
  std::istringstream line(std::string(statText.substr(0, statText.find('\n'))));
  std::string label;
  if (!(line >> label) || label != "cpu") return std::nullopt;
  constexpr int kFields = 8;
  constexpr int kRequiredFields = 4;
  std::uint64_t field[kFields] = {};
  int count = 0;
  while (count < kFields && line >> field[count]) ++count;
  if (count < kRequiredFields) return std::nullopt;
  const std::uint64_t idle = field[3] + field[4];
  const std::uint64_t busy = field[0] + field[1] + field[2] + field[5] + field[6] + field[7];
  return std::make_pair(busy, busy + idle);
}

}  // namespace

int CpuLoadMeter::Measure() {
  std::ifstream file("/proc/stat");
  std::string line;
  if (!std::getline(file, line)) return 0;
  return Measure(line);
}

int CpuLoadMeter::Measure(std::string_view statText) {
  const auto counters = ReadCpuLine(statText);
  if (!counters) return 0;
  const Reading now{counters->first, counters->second};
  const Reading before = previous_;
  const bool first = !measured_;
  measured_ = true;
  previous_ = now;
  if (first || now.busy < before.busy || now.total <= before.total) return 0;
  const std::uint64_t busy = now.busy - before.busy;
  const std::uint64_t total = now.total - before.total;
  if (busy > total) return 0;  // only a counter that went back
  // The busy share in percent, rounded to the nearest.
  return static_cast<int>((busy * 200 + total) / (total * 2));
}

}  // namespace engine
