/*
 * Runs a body on its own thread and joins it only after the body has announced its end through
 * state that both sides hold.
 */
#include "support/deadline_thread.h"

#include <gtest/gtest.h>

namespace orvatest {

DeadlineThread::DeadlineThread(std::function<void(const std::atomic<bool>& stopping)> body) {
  // Copies the shared_ptr rather than capturing this, so the flag, mutex and condition outlive the
  // owner if the thread is detached.
  thread_ = std::thread([state = state_, body = std::move(body)] {
    body(state->stopping);
    std::lock_guard<std::mutex> guard(state->lock);
    state->done = true;
    state->ended.notify_all();
  });
}

DeadlineThread::~DeadlineThread() { Stop("a test server's thread"); }

bool DeadlineThread::Stop(const std::string& what, const std::function<void()>& wake,
                          std::chrono::milliseconds deadline) {
  // An earlier call joined or detached the thread, so the destructor's own call ends here.
  if (!thread_.joinable()) return true;
  state_->stopping.store(true);
  if (wake) wake();
  bool ended = false;
  {
    std::unique_lock<std::mutex> guard(state_->lock);
    ended = state_->ended.wait_for(guard, deadline, [this] { return state_->done; });
  }
  if (ended) {
    thread_.join();
    return true;
  }
  ADD_FAILURE() << what << " did not stop within " << deadline.count() << " ms; left running";
  thread_.detach();
  return false;
}

}  // namespace orvatest
