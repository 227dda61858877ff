#include "console/interrupts.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace console {
namespace {

std::atomic<bool> g_interrupted{false};
constexpr auto kSameRequest = std::chrono::milliseconds(500);

sigset_t InterruptSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

[[noreturn]] void EndAtOnce(int signal) {
  constexpr char kText[] = "interrupted again: ending at once\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kText, sizeof kText - 1);
  std::_Exit(128 + signal);
}

}  // namespace

void WatchInterrupts(std::function<void()> onInterrupt) {
  const sigset_t signals = InterruptSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals, onInterrupt = std::move(onInterrupt)] {
    int first = 0;
    std::chrono::steady_clock::time_point firstAt;
    for (;;) {
      int signal = 0;
      if (sigwait(&signals, &signal) != 0) continue;
      if (g_interrupted.exchange(true)) {
        // A program that runs castctl (timeout(1), a shell) often sends the
        // same signal to the process and to its group at once: that is one request.
        if (signal == first && std::chrono::steady_clock::now() - firstAt < kSameRequest) continue;
        EndAtOnce(signal);
      }
      first = signal;
      firstAt = std::chrono::steady_clock::now();
      if (onInterrupt) onInterrupt();
    }
  }).detach();
}

bool Interrupted() { return g_interrupted.load(); }

}  // namespace console
