// castctl as a user runs it, for the engine's end-to-end tests: the program
// beside the engine module (found without --module), its output and status.
#pragma once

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

}  // namespace enginetest
