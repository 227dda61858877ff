// Waits on conditions other threads change, without polling: CWakeSignal
// counts changes (a waiter re-checks its condition after each), CManualEvent
// is a flag with a manual reset.
//
// Threads: any; each object has its own lock, taken only inside its calls.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class CWakeSignal {
 public:
  std::uint64_t Generation() {
    std::lock_guard lock(lock_);
    return generation_;
  }
  void Notify() {
    std::lock_guard lock(lock_);
    ++generation_;
    changed_.notify_all();
  }
  // Returns once a Notify came after `seen` was read.
  void WaitChange(std::uint64_t seen) {
    std::unique_lock lock(lock_);
    changed_.wait(lock, [&] { return generation_ != seen; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::uint64_t generation_ = 0;
};

class CManualEvent {
 public:
  explicit CManualEvent(bool set) : set_(set) {}
  void Set() {
    std::lock_guard lock(lock_);
    set_ = true;
    changed_.notify_all();
  }
  void Reset() {
    std::lock_guard lock(lock_);
    set_ = false;
  }
  bool IsSet() {
    std::lock_guard lock(lock_);
    return set_;
  }
  // Wakes waiters so they ask their give-up condition again.
  void Wake() {
    std::lock_guard lock(lock_);
    changed_.notify_all();
  }
  // Waits until the event is set or `giveUp()` holds (asked at every Set and Wake).
  template <class F>
  void Wait(F&& giveUp) {
    std::unique_lock lock(lock_);
    changed_.wait(lock, [&] { return set_ || giveUp(); });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool set_;
};
