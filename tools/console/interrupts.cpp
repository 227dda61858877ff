#include "console/interrupts.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace console {
namespace {

std::atomic<bool> g_interrupted{false};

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
    for (;;) {
      int signal = 0;
      if (sigwait(&signals, &signal) != 0) continue;
      if (g_interrupted.exchange(true)) EndAtOnce(signal);
      if (onInterrupt) onInterrupt();
    }
  }).detach();
}

bool Interrupted() { return g_interrupted.load(); }

}  // namespace console
