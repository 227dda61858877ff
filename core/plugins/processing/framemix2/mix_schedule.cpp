/*
 * Keeps each input's next presentable time, with kUnsetTime marking inputs that have had no
 * sample. NoteSample fills an entry once, and Advance then moves the filled ones together.
 */
#include "core/plugins/processing/framemix2/mix_schedule.h"

namespace framemix2 {

void MixSchedule::Reset() {
  for (int i = 0; i < kMixSlots; ++i) {
    current_[i] = kUnsetTime;
    delta_[i] = kUnsetTime;
  }
}

void MixSchedule::NoteSample(int slot, LONGLONG start, LONGLONG stop) {
  if (current_[slot] != kUnsetTime) return;
  current_[slot] = start;
  delta_[slot] = stop - start;
}

bool MixSchedule::HasDeltaPassed(LONGLONG time, int slot) const {
  return current_[slot] == kUnsetTime || time >= current_[slot];
}

void MixSchedule::Advance(LONGLONG fallback) {
  LONGLONG shortest = 0;
  for (int i = 0; i < kMixSlots; ++i) {
    // Zero means none found yet. Durations of 400000 and 333667 move both inputs on by 333667.
    if (delta_[i] != kUnsetTime && delta_[i] > 0 && (shortest == 0 || delta_[i] < shortest)) shortest = delta_[i];
  }
  if (shortest == 0) shortest = fallback;
  for (LONGLONG& current : current_) {
    if (current != kUnsetTime) current += shortest;
  }
}

}  // namespace framemix2
