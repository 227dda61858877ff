#include "castctl_run.h"

#include <csignal>
#include <utility>

#include "support/temp_dir.h"

namespace enginetest {

CastctlOutcome RunCastctl(const std::string& arguments, int seconds, const std::string& pidFile) {
  CastctlOutcome outcome;
  const std::string announce = pidFile.empty() ? "" : "echo $$ > " + pidFile + "; exec ";
  outcome.output = orvatest::RunCommandOutput(announce + "timeout -k 5 " + std::to_string(seconds + 60) + " " +
                                                  ORVA_BUILD_BIN_DIR + "/castctl " + arguments + " 2>/dev/null",
                                              &outcome.status);
  return outcome;
}

BackgroundRun::BackgroundRun(const std::string& arguments, const std::filesystem::path& pidFile)
    : pidFile_(pidFile.string()),
      run_(std::async(std::launch::async, [=, this] { return RunCastctl(arguments, kRunLimit, pidFile_); })) {}

void BackgroundRun::Signal(int signal) {
  if (std::exchange(signalled_, true)) return;
  orvatest::RunCommand("kill -" + std::to_string(signal) + " $(cat " + pidFile_ + ") 2>/dev/null");
}

bool BackgroundRun::Ended() { return run_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

CastctlOutcome BackgroundRun::Outcome() {
  Signal(SIGTERM);
  return run_.get();
}

}  // namespace enginetest
