// castctl: a host of the engine control without a user interface, for
// tests, benchmarks and demonstrations. See command_line.h for its options.
#include <iostream>
#include <string>
#include <vector>

#include "com/cocreate.h"
#include "console/interrupts.h"
#include "tools/castctl/command_line.h"
#include "tools/castctl/session.h"

int main(int argc, char** argv) {
  std::string error;
  const auto options = castctl::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options || argc < 2) {
    if (!options) std::cerr << "castctl: " << error << '\n';
    std::cerr << castctl::kUsage;
    return 2;
  }
  if (options->help) {
    std::cout << castctl::kUsage;
    return 0;
  }
  // Before COM and the engine start their threads, so that they inherit the blocked signals.
  console::WatchInterrupts(&castctl::InterruptRun);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const int status = castctl::RunSession(*options, std::cout);
  CoUninitialize();
  return status;
}
