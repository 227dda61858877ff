// The per-input schedule of the mixer: for each input the earliest start
// time it may present next and its frame duration (from its first sample).
// An input presents a frame while the frame's start is at or after the
// input's schedule, so a slower input's frame is repeated and a frame behind
// the schedule is skipped. After each output frame the schedule of every
// input moves on once, by the shortest frame duration among them. Pure
// code; the caller serialises it (the mix lock).
#pragma once

#include "winbase/types.h"

namespace framemix2 {

inline constexpr int kMixSlots = 4;
// An entry that no sample has set yet.
inline constexpr LONGLONG kUnsetTime = static_cast<LONGLONG>(0xBAADF00DBAADF00DULL);

class MixSchedule {
 public:
  MixSchedule() { Reset(); }
  void Reset();
  // The first sample of an input sets its schedule and its frame duration;
  // later ones change nothing.
  void NoteSample(int slot, LONGLONG start, LONGLONG stop);
  // Whether a frame starting at `time` may be presented by that input.
  bool HasDeltaPassed(LONGLONG time, int slot) const;
  // Moves every scheduled input on by the shortest positive frame duration
  // among them (`fallback` when none has one).
  void Advance(LONGLONG fallback);
  LONGLONG Current(int slot) const { return current_[slot]; }
  LONGLONG Delta(int slot) const { return delta_[slot]; }

 private:
  LONGLONG current_[kMixSlots];
  LONGLONG delta_[kMixSlots];
};

}  // namespace framemix2
