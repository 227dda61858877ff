/*
 * Polls a condition every 10 ms until it holds or a monotonic deadline passes.
 */
#include "support/wait_until.h"

#include <thread>

namespace orvatest {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    // One last check, for a condition that came true since the loop's test.
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace orvatest
