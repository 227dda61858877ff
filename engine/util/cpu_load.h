// The machine's processor load in percent: the busy share of all processor
// time between two readings of the kernel's counters (the first "cpu" line
// of /proc/stat).
//
// Threads: the engine's CPU-load thread calls it; each meter keeps its own
// previous reading, so two engines in one process each measure their own
// interval and no state is shared.
#pragma once

#include <cstdint>
#include <string_view>

namespace engine {

class CpuLoadMeter {
 public:
  // The load since the previous reading, 0..100: 0 at the first reading,
  // when the counters did not advance or went back (the previous reading is
  // then replaced), and when /proc/stat cannot be read (it is then kept).
  int Measure();
  // The same over a text of /proc/stat's form.
  int Measure(std::string_view statText);

 private:
  struct Reading {
    std::uint64_t busy;
    std::uint64_t total;
  };
  bool measured_ = false;
  Reading previous_{0, 0};
};

}  // namespace engine
