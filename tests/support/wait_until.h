// Waiting in tests for something another thread must bring about.
#pragma once

#include <chrono>
#include <functional>

namespace orvatest {

// How long a test waits for something that must happen. The bound only ends a
// failing test: a passing one returns as soon as the condition holds, so it
// lies far above what any loaded or sanitized run takes.
inline constexpr std::chrono::seconds kEventually{120};

// Polls the condition until it holds (true) or the limit has passed (false).
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kEventually);

}  // namespace orvatest
