// The thread of a test server, stopped with a deadline: Stop sets the
// thread's stop flag, lets the owner wake what the thread is blocked on, and
// waits at most the deadline. A thread that has not ended by then fails the
// running test and is left behind (detached) instead of hanging the test
// program. Everything the body uses must therefore be shared with it (the
// body holds it through a shared_ptr), so a thread left behind never
// touches freed memory.
//
// Threads: the owner's (Stop, the destructor) and the server thread. The
// end of the body is announced under the shared state's mutex.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace orvatest {

// How long a test server may take to stop once asked.
inline constexpr std::chrono::seconds kServerStopDeadline{10};

class DeadlineThread {
 public:
  // Runs body(stopping) on a thread of its own.
  explicit DeadlineThread(std::function<void(const std::atomic<bool>& stopping)> body);
  // Stops with kServerStopDeadline when Stop was not called.
  ~DeadlineThread();
  DeadlineThread(const DeadlineThread&) = delete;
  DeadlineThread& operator=(const DeadlineThread&) = delete;

  // Sets the stop flag, calls `wake`, and waits for the body's end up to
  // `deadline`. False, with a test failure naming `what`, when it did not
  // end; the thread is then left behind. Later calls answer true.
  bool Stop(const std::string& what, const std::function<void()>& wake = {},
            std::chrono::milliseconds deadline = kServerStopDeadline);

 private:
  struct State {
    std::atomic<bool> stopping{false};
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
  };

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread thread_;
};

}  // namespace orvatest
