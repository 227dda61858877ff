// Marks a type check of one pin as running on this thread for its scope. A
// check that comes back to the same pin through another filter while one
// runs (a downstream filter asking its own upstream pin) finds the mark and
// answers at once, instead of recursing through the graph. The marks are the
// thread's own, so no lock is held while the check calls other filters.
#pragma once

#include <algorithm>
#include <vector>

class ReentryGuard {
 public:
  explicit ReentryGuard(const void* pin)
      : pin_(pin), nested_(std::find(running_.begin(), running_.end(), pin) != running_.end()) {
    if (!nested_) running_.push_back(pin_);
  }
  ~ReentryGuard() {
    if (!nested_) running_.pop_back();
  }
  ReentryGuard(const ReentryGuard&) = delete;
  ReentryGuard& operator=(const ReentryGuard&) = delete;

  bool Nested() const { return nested_; }

 private:
  inline static thread_local std::vector<const void*> running_;
  const void* const pin_;
  const bool nested_;
};
