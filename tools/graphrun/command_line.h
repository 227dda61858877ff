// The command line of graphrun:
//   graphrun [--live] [--seconds N] --source FILE [--source FILE]...
//            [--filter MODULE:{CLSID}]... --sink MODULE:{CLSID} [--dest URL_OR_PATH]
//            [--reconnect-attempts N] [--reconnect-interval MS] [--prop NAME=VALUE]...
//            [--pages NAME | --pages-before NAME]
// The reconnect options go to a sink that has IRTMPOptions (the RTMP writer);
// each --prop sets an ICodecAPI property of the sink and of every --filter
// that supports it (property_tables.h names them). --pages shows the property
// frame of a filter while the graph runs (the end of the run closes it),
// --pages-before before the graph runs; NAME is "sink", or the module (or
// MODULE:{CLSID}) of the sink or of a --filter.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "winbase/guid.h"
#include "winbase/types.h"

namespace graphrun {

// A filter given as its module file and class: "rtmppush.so:{...}".
struct FilterSpec {
  std::string module;
  CLSID clsid{};
  std::string text;  // as given, for messages
};

// `--prop NAME=VALUE`, split at the first '='.
struct PropertySetting {
  std::string name;
  std::string value;
};

struct Options {
  bool live = false;
  std::optional<double> seconds;  // stop after this long
  std::vector<std::string> sources;
  std::vector<FilterSpec> filters;
  FilterSpec sink;
  std::optional<std::string> dest;
  std::optional<LONG> reconnectAttempts;  // -1: unlimited
  std::optional<LONG> reconnectIntervalMs;
  std::vector<PropertySetting> properties;
  std::optional<std::string> pages;  // whose property frame to show
  bool pagesBeforeRun = false;
};

inline constexpr char kUsage[] =
    "usage: graphrun [--live] [--seconds N] --source FILE [--source FILE]... "
    "[--filter MODULE:{CLSID}]... --sink MODULE:{CLSID} [--dest URL_OR_PATH] "
    "[--reconnect-attempts N] [--reconnect-interval MS] [--prop NAME=VALUE]... "
    "[--pages NAME | --pages-before NAME]";

// Reads the arguments (without the program name); the reason when they are wrong.
std::optional<Options> ParseCommandLine(const std::vector<std::string>& arguments, std::string* error);
// The filter --pages names (null when it names none).
const FilterSpec* PagesFilter(const Options& options);

}  // namespace graphrun
