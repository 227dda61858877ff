// The MPEG audio encoder's sample FIFO: input samples of any length are
// appended as they come, and whole coder frames leave from the front, each
// with the time of its first sample (the time of the input sample it starts
// in, plus its offset there). At the end of a stream the rest leaves padded
// with silence. Pure code; the filter guards it with its queue lock.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "winbase/types.h"

class PcmQueue {
 public:
  // Interleaved 16-bit samples of `channels` at `rate`; empties the queue.
  void SetFormat(int channels, int rate);
  // Appends `length` bytes; `start` (seconds) is the time of their first
  // sample, or negative when the input sample carried none.
  void Push(const BYTE* bytes, size_t length, double start);
  // Whole sample frames queued.
  size_t Frames() const { return bytes_.size() / blockAlign_; }
  // The first `frames` sample frames into `out` and the time of the first
  // (0 when no input carried one); false (nothing taken) when fewer are queued.
  bool Pop(size_t frames, std::vector<BYTE>* out, double* start);
  // Whatever is queued, silence after it up to `frames`; false when empty.
  bool PopPadded(size_t frames, std::vector<BYTE>* out, double* start);
  void Clear();

 private:
  struct Anchor {
    long long frame;  // position of the input sample's first frame
    double start;
  };
  double TimeOfHead() const;
  void Take(size_t bytes, std::vector<BYTE>* out);

  std::vector<BYTE> bytes_;
  std::deque<Anchor> anchors_;
  long long head_ = 0;  // position of the first queued frame
  int rate_ = 1;
  size_t blockAlign_ = 4;
};
