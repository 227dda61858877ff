/*
 * Queues PCM bytes and works out the time of whatever is taken from the front. Push records an
 * anchor, a sample frame number with its time, for data that has a start time, and TimeOfHead
 * counts on from the anchor the head lies in.
 */
#include "core/plugins/encoders/mpapack/pcm_queue.h"

#include <algorithm>

void PcmQueue::SetFormat(int channels, int rate) {
  // Two bytes per channel; the lower limits of 1 keep the later divisions by blockAlign_ and rate_
  // away from zero.
  blockAlign_ = static_cast<size_t>(std::max(1, channels)) * 2;
  rate_ = std::max(1, rate);
  Clear();
}

void PcmQueue::Push(const BYTE* bytes, size_t length, double start) {
  // A negative start means no time is known, so the data continues from the previous anchor.
  if (start >= 0.0) anchors_.push_back({head_ + static_cast<long long>(Frames()), start});
  bytes_.insert(bytes_.end(), bytes, bytes + length);
}

bool PcmQueue::Pop(size_t frames, std::vector<BYTE>* out, double* start) {
  if (Frames() < frames) return false;
  *start = TimeOfHead();
  Take(frames * blockAlign_, out);
  return true;
}

bool PcmQueue::PopPadded(size_t frames, std::vector<BYTE>* out, double* start) {
  if (bytes_.empty()) return false;
  *start = TimeOfHead();
  Take(std::min(bytes_.size(), frames * blockAlign_), out);
  out->resize(frames * blockAlign_, 0);
  bytes_.clear();  // a partial sample frame goes with it
  return true;
}

void PcmQueue::Clear() {
  bytes_.clear();
  anchors_.clear();
  head_ = 0;
}

double PcmQueue::TimeOfHead() const {
  if (anchors_.empty()) return 0.0;
  const Anchor& anchor = anchors_.front();
  // With an anchor at frame 0 and 2.0 s, a head at 1152 and 48000 Hz, this gives 2.024 s.
  return anchor.start + static_cast<double>(head_ - anchor.frame) / rate_;
}

void PcmQueue::Take(size_t bytes, std::vector<BYTE>* out) {
  out->assign(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(bytes));
  bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(bytes));
  head_ += static_cast<long long>(bytes / blockAlign_);
  // The anchor the new head lies in stays; those before it go.
  while (anchors_.size() > 1 && anchors_[1].frame <= head_) anchors_.pop_front();
}
