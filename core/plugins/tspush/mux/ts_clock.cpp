#include "core/plugins/tspush/mux/ts_clock.h"

LONGLONG PesTimestampFromMs(LONGLONG ms) { return ((ms + kTimestampShiftMs) * 90000) / 1000; }

TsPcr PcrFromSeconds(double seconds) {
  LONGLONG ticks = static_cast<LONGLONG>(seconds * 27000000.0 + 0.5);
  if (ticks < 0) ticks = 0;
  const auto base = static_cast<ULONGLONG>(ticks / 300);
  return {base, static_cast<DWORD>(ticks - 300 * static_cast<LONGLONG>(base))};
}
