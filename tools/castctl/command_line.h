// castctl's command line:
//   castctl [--module PATH] [--put NAME=VALUE]... [--config KEY=VALUE]...
//           [--call NAME[=ARG]]... [--broadcast SECONDS | --preview SECONDS]
// The --put, --config and --call steps run in the order given.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace castctl {

struct Step {
  enum class Kind { kPut, kConfig, kCall };
  Kind kind;
  std::wstring name;
  std::wstring value;
  bool hasValue = false;  // a --call without "=ARG" passes no argument
};

struct Options {
  std::string module;  // empty: the registered class
  std::vector<Step> steps;
  enum class Run { kNone, kBroadcast, kPreview };
  Run run = Run::kNone;
  int seconds = 0;
};

// The options, or nothing with `error` saying what is wrong.
std::optional<Options> ParseCommandLine(const std::vector<std::string>& arguments, std::string& error);

inline constexpr const char* kUsage =
    "usage: castctl [--module PATH] [--put NAME=VALUE]... [--config KEY=VALUE]... [--call NAME[=ARG]]...\n"
    "               [--broadcast SECONDS | --preview SECONDS]\n";

}  // namespace castctl
