/*
 * Creates a named network namespace with the ip tool, runs commands inside it and deletes it at
 * the end.
 */
#include "support/network_namespace.h"

#include <unistd.h>

#include "support/temp_dir.h"

namespace orvatest {

// The process id keeps apart the names of test programs that run at the same time.
NetworkNamespace::NetworkNamespace(const std::string& purpose)
    : name_("orva-" + purpose + "-" + std::to_string(getpid())) {
  created_ = RunCommand("ip netns add " + name_ + " 2>/dev/null") == 0;
}

NetworkNamespace::~NetworkNamespace() {
  // A name that could not be added may belong to someone else, so it is not deleted.
  if (created_) RunCommand("ip netns delete " + name_);
}

int NetworkNamespace::Run(const std::string& commandLine, std::string* output) const {
  int status = -1;
  const std::string text = RunCommandOutput("ip netns exec " + name_ + " " + commandLine + " 2>&1", &status);
  if (output) *output = text;
  return status;
}

int NetworkNamespace::RunThisProgram(const std::string& environment, const std::string& filter,
                                     std::string* output) const {
  // The process id is written out because /proc/self would lead to env instead of this program.
  return Run("env " + environment + " /proc/" + std::to_string(getpid()) + "/exe --gtest_filter=" + filter, output);
}

}  // namespace orvatest
