// The CPU load measurement over /proc/stat texts, and once on the real machine.
#include "engine/util/cpu_load.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace enginetest {
namespace {

// Checks the meter as a sequence: each reading is compared with the one before it, so a case lists
// texts in order with the load expected after each. The table covers the arithmetic and odd input
// without depending on the machine, and the last test lets the meter read the live system while
// spinning threads keep it busy.
struct Reading {
  std::string stat;  // the text the meter reads
  int load;          // what it answers
};

struct MeterCase {
  const char* name;
  std::vector<Reading> readings;
};

// The counters add up to 1000, of which 800 are idle. The later lines are there to be ignored.
constexpr const char* kBase = "cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 50 0 50 400 0 0 0 0 0 0\nintr 1\n";

TEST(CpuLoadMeterTest, LoadBetweenTwoReadings) {
  // Load is the busy part of the growth. In "busy share" the total grows from 1000 to 1200 and
  // idle from 800 to 900, so 100 of 200 is 50. In the rounding case 2 of 3 gives 67, then 1 of 3
  // gives 33.
  const std::vector<MeterCase> cases = {
      {"first reading", {{kBase, 0}}},
      {"busy share", {{kBase, 0}, {"cpu  150 0 150 900 0 0 0 0 0 0", 50}}},
      {"rounded to the nearest percent",
       {{kBase, 0}, {"cpu  102 0 100 801 0 0 0 0", 67}, {"cpu  103 0 100 803 0 0 0 0", 33}}},
      {"waiting for I/O is idle", {{kBase, 0}, {"cpu  150 0 100 800 50 0 0 0", 50}}},
      {"interrupts and stolen time are busy", {{kBase, 0}, {"cpu  100 0 100 800 0 10 20 70", 100}}},
      {"a kernel with four counters", {{"cpu 10 0 10 80", 0}, {"cpu 20 0 20 140", 25}}},
      {"unchanged counters", {{kBase, 0}, {kBase, 0}}},
      {"counters that went back start afresh",
       {{kBase, 0}, {"cpu  50 0 50 400 0 0 0 0", 0}, {"cpu  100 0 50 450 0 0 0 0", 50}}},
      {"idle that went back", {{kBase, 0}, {"cpu  200 0 100 790 0 0 0 0", 0}}},
      {"unreadable and malformed texts keep the previous reading",
       {{kBase, 0},
        {"", 0},
        {"intr 1 2 3 4", 0},
        {"cpu  a b c d", 0},
        {"cpu  150 0 150", 0},
        {"cpu0 150 0 150 900 0 0 0 0", 0},
        {"cpu  150 0 150 900 0 0 0 0", 50}}},
  };
  for (const MeterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new meter for each case keeps the previous case's counters out of its first reading.
    engine::CpuLoadMeter meter;
    for (const Reading& reading : c.readings) EXPECT_EQ(meter.Measure(reading.stat), reading.load) << reading.stat;
  }
}

// Every processor busy for a second: at least half the machine's time was
// busy (all of it, when this process may run on every processor).
TEST(CpuLoadMeterTest, BusyMachineReadsBusy) {
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  // With 3 of 8 processors 6 < 8 skips the test; with 4 of 8 it runs, and 50 percent is reachable.
  if (CPU_COUNT(&allowed) * 2 < processors) GTEST_SKIP() << "this process may use less than half the processors";
  engine::CpuLoadMeter meter;
  // The first call has nothing to compare with; it sets the starting point for the second.
  EXPECT_EQ(meter.Measure(), 0);
  std::atomic<bool> stop{false};
  std::vector<std::thread> spinners;
  for (long i = 0; i < processors; ++i) {
    spinners.emplace_back([&stop] {
      while (!stop.load(std::memory_order_relaxed)) {
      }
    });
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < end) {
  }
  // Measured before the spinners stop, so the interval holds no idle tail.
  const int load = meter.Measure();
  stop = true;
  // The threads use `stop` by reference and must end before it goes out of scope.
  for (std::thread& spinner : spinners) spinner.join();
  EXPECT_GE(load, 50);
  EXPECT_LE(load, 100);
}

}  // namespace
}  // namespace enginetest
