// castctl's command line (kUsage below). The --put, --config, --call, --get
// and --wait steps run in the order given, after the control's InitEncoder, which
// castctl calls first itself (a --call InitEncoder is that call), so no step
// is undone by it wherever it stands.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace castctl {

struct Step {
  enum class Kind { kPut, kConfig, kCall, kGet, kWait };
  Kind kind;
  std::wstring name;
  std::wstring value;
  bool hasValue = false;  // a --call without "=ARGS" passes no argument
  int seconds = 0;        // a --wait's
  int atMilliseconds = -1;  // --at: run this long after the start of the run; -1: before it
};

struct Options {
  bool help = false;
  std::string module;  // empty: castengine.so beside castctl, else the registered class
  std::vector<Step> steps;
  enum class Run { kNone, kBroadcast, kPreview };
  Run run = Run::kNone;
  int seconds = 0;
  // A destination that fails at start, or a stream lost for good, does not end the run.
  bool keepGoing = false;
  int pendingAt = -1;  // the time of the next step while parsing
};

// The options, or nothing with `error` saying what is wrong.
std::optional<Options> ParseCommandLine(const std::vector<std::string>& arguments, std::string& error);

inline constexpr const char* kUsage =
    "usage: castctl [--module PATH] [--put NAME=VALUE]... [--config KEY=VALUE]... [--call NAME[=ARGS]]...\n"
    "               [--get NAME]... [--wait SECONDS]... [--at SECONDS STEP]...\n"
    "               [--broadcast SECONDS | --preview SECONDS] [--keep-going]\n"
    "  --module PATH       the engine module (default: castengine.so in ../lib beside castctl)\n"
    "  --put NAME=VALUE    sets a property of the control (VideoWidth=1280, DestinationURL=rtmp://...)\n"
    "  --config KEY=VALUE  sets a configuration key (SetConfig)\n"
    "  --call NAME[=ARGS]  calls a method and prints its result (AddOutput=/tmp/a.mp4); commas\n"
    "                      separate arguments (SetVideoResizeWidth=1,640), \\, is a comma inside one\n"
    "  --get NAME          prints a property's value (LastErrorMessage, NumberOfVideoSources)\n"
    "  --wait SECONDS      lets the control work (its events are handled) for that long before the\n"
    "                      next step (--call StartBandwidthChecker --wait 15 --call StopBandwidthChecker)\n"
    "  --at SECONDS        runs the next step that long after the run started (2, 4.5)\n"
    "  --broadcast SECONDS broadcasts for that long; --preview SECONDS previews\n"
    "  --keep-going        goes on when a destination fails at start or a stream is lost for good\n"
    "  --help              prints this text\n"
    "The steps run in the order given, after InitEncoder; the filter modules are loaded from the\n"
    "engine module's folder. Ctrl-C (SIGINT) or SIGTERM stops the run cleanly, a second one at once.\n"
    "Exit status: 0 for a clean run, 1 when a step, the start or the run failed, 2 for a wrong\n"
    "command line.\n";

}  // namespace castctl
