#include "core/plugins/tspush/mux/ts_clock.h"

#include <cmath>

namespace {

// The PCR base counts 2^33 periods of 90 kHz, then starts again at 0.
constexpr double kPcrWrapSeconds = 8589934592.0 / 90000.0;

}  // namespace

// 90 ticks per ms, computed modulo 2^64: the low 33 bits come out right for
// any time, where signed arithmetic overflowed for times beyond about 3000 years.
LONGLONG PesTimestampFromMs(LONGLONG ms) {
  return static_cast<LONGLONG>((static_cast<ULONGLONG>(ms) + kTimestampShiftMs) * 90);
}

TsPcr PcrFromSeconds(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0.0) return {0, 0};
  // Taken modulo the PCR's wrap period first: a later time overflowed the tick count.
  const auto ticks = static_cast<LONGLONG>(std::fmod(seconds, kPcrWrapSeconds) * 27000000.0 + 0.5);
  const auto base = static_cast<ULONGLONG>(ticks / 300);
  return {base, static_cast<DWORD>(ticks - 300 * static_cast<LONGLONG>(base))};
}
