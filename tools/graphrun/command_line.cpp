/*
 * Turns the argument list into Options in one pass, then checks what can only be judged once the
 * whole line is known. The small parsers return nullopt for text that does not fit completely, and
 * ParseCommandLine turns that into a message in *error that quotes the offending value. Reading
 * stops at the first mistake, so *error describes just that one. PagesFilter resolves the --pages
 * name against finished Options, both for the final check here and for callers later.
 */
#include "command_line.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace graphrun {
namespace {

std::optional<FilterSpec> ParseFilterSpec(const std::string& text) {
  // Splits at the last ":{", so a module path may itself contain one. For "rtmppush.so:{...}" the
  // module is "rtmppush.so" and the class text keeps its opening brace; a split at 0 would mean an
  // empty module name.
  const std::size_t split = text.rfind(":{");
  if (split == std::string::npos || split == 0) return std::nullopt;
  FilterSpec spec;
  spec.module = text.substr(0, split);
  spec.text = text;
  if (!winbase::GuidFromStringA(text.substr(split + 1), &spec.clsid)) return std::nullopt;
  return spec;
}

std::optional<double> ParseSeconds(const std::string& text) {
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // The test of *end rejects trailing text such as "5s". Empty text needs its own test, because
  // there *end is already the terminator. strtod also accepts "inf" and "nan", which isfinite
  // keeps out.
  if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0) return std::nullopt;
  return seconds;
}

// A whole decimal number from -1 up to what LONG holds.
std::optional<LONG> ParseCount(const std::string& text) {
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // strtoll clamps a number too large for it to the limits of long long, which still lies outside
  // this range, so overflow is refused too.
  if (text.empty() || *end != '\0' || value < -1 || value > INT32_MAX) return std::nullopt;
  return static_cast<LONG>(value);
}

}  // namespace

std::optional<Options> ParseCommandLine(const std::vector<std::string>& arguments, std::string* error) {
  Options options;
  // options.sink is not optional, so this flag is what tells a missing sink from a given one.
  bool haveSink = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& name = arguments[i];
    if (name == "--live") {
      options.live = true;
      continue;
    }
    if (name != "--seconds" && name != "--source" && name != "--filter" && name != "--sink" && name != "--dest" &&
        name != "--reconnect-attempts" && name != "--reconnect-interval" && name != "--prop" && name != "--pages" &&
        name != "--pages-before") {
      *error = "unknown argument " + name;
      return std::nullopt;
    }
    if (i + 1 == arguments.size()) {
      *error = name + " needs a value";
      return std::nullopt;
    }
    // Advancing i consumes the value, so it is never read as an option, even when it starts with
    // "--".
    const std::string& value = arguments[++i];
    if (name == "--seconds") {
      options.seconds = ParseSeconds(value);
      if (!options.seconds) {
        *error = "--seconds needs a positive number, not " + value;
        return std::nullopt;
      }
    } else if (name == "--source") {
      options.sources.push_back(value);
    } else if (name == "--dest") {
      options.dest = value;
    } else if (name == "--pages" || name == "--pages-before") {
      // Both options fill the same field, so giving one of them twice is refused as well.
      if (options.pages) {
        *error = "only one of --pages and --pages-before";
        return std::nullopt;
      }
      options.pages = value;
      options.pagesBeforeRun = name == "--pages-before";
    } else if (name == "--prop") {
      const std::size_t equals = value.find('=');
      if (equals == std::string::npos || equals == 0) {
        *error = "--prop needs NAME=VALUE, not " + value;
        return std::nullopt;
      }
      options.properties.push_back({value.substr(0, equals), value.substr(equals + 1)});
    } else if (name == "--reconnect-attempts" || name == "--reconnect-interval") {
      std::optional<LONG> count = ParseCount(value);
      if (!count) {
        *error = name + " needs a whole number from -1, not " + value;
        return std::nullopt;
      }
      (name == "--reconnect-attempts" ? options.reconnectAttempts : options.reconnectIntervalMs) = count;
    } else {
      std::optional<FilterSpec> spec = ParseFilterSpec(value);
      if (!spec) {
        *error = name + " needs MODULE:{CLSID}, not " + value;
        return std::nullopt;
      }
      if (name == "--sink") {
        if (haveSink) {
          *error = "only one --sink";
          return std::nullopt;
        }
        options.sink = *spec;
        haveSink = true;
      } else {
        options.filters.push_back(*spec);
      }
    }
  }
  if (options.sources.empty() || !haveSink) {
    *error = "at least one --source and a --sink are needed";
    return std::nullopt;
  }
  // Checked after the loop because --pages may stand before the --filter or --sink it names.
  if (options.pages && !PagesFilter(options)) {
    *error = "--pages names no filter of the graph: " + *options.pages;
    return std::nullopt;
  }
  return options;
}

// The result points into `options`, so it lasts only as long as they do and stay unchanged. The
// sink wins over a filter of the same name, and among filters of one module the first wins; the
// full MODULE:{CLSID} text tells different classes apart.
const FilterSpec* PagesFilter(const Options& options) {
  if (!options.pages) return nullptr;
  const std::string& name = *options.pages;
  auto named = [&](const FilterSpec& spec) { return spec.module == name || spec.text == name; };
  if (name == "sink" || named(options.sink)) return &options.sink;
  for (const FilterSpec& filter : options.filters) {
    if (named(filter)) return &filter;
  }
  return nullptr;
}

}  // namespace graphrun
