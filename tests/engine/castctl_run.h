// castctl as a user runs it, for the engine's end-to-end tests: the program
// beside the engine module (found without --module), its output and status.
#pragma once

#include <csignal>
#include <filesystem>
#include <future>
#include <string>

namespace enginetest {

struct CastctlOutcome {
  int status = -1;
  std::string output;
};

// Runs castctl with `arguments` under a time limit far above `seconds`; with
// `pidFile`, the process id of that limit (which hands a SIGTERM or SIGINT
// on to castctl) is written there first, so a test can signal the run.
CastctlOutcome RunCastctl(const std::string& arguments, int seconds, const std::string& pidFile = "");

// A castctl run in the background that the test ends with a signal, also on
// an early way out of the test (the future's destructor waits for the run).
class BackgroundRun {
 public:
  BackgroundRun(const std::string& arguments, const std::filesystem::path& pidFile);
  ~BackgroundRun() { Signal(SIGTERM); }
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  // The first signal only: castctl stops cleanly on it.
  void Signal(int signal);
  bool Ended();
  CastctlOutcome Outcome();

 private:
  // Far longer than a test needs: the test ends the run.
  static constexpr int kRunLimit = 600;
  const std::string pidFile_;
  bool signalled_ = false;
  std::future<CastctlOutcome> run_;
};

}  // namespace enginetest
