#include "castctl_run.h"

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

}  // namespace enginetest
