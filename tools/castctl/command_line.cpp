#include "tools/castctl/command_line.h"

#include <charconv>

#include "winbase/text.h"

namespace castctl {
namespace {

// The longest run a command line may ask for: a day.
constexpr int kMaxSeconds = 86400;

bool ParseSeconds(const std::string& text, int& seconds) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, seconds);
  return error == std::errc() && at == end && seconds > 0 && seconds <= kMaxSeconds;
}

// NAME=VALUE: the name must not be empty; without "=" only when `valueOptional`.
bool ParseStep(Step::Kind kind, const std::string& text, bool valueOptional, Step& step) {
  const std::size_t equals = text.find('=');
  if (equals == 0 || text.empty() || (equals == std::string::npos && !valueOptional)) return false;
  step.kind = kind;
  step.name = winbase::ToWide(text.substr(0, equals));
  step.hasValue = equals != std::string::npos;
  if (step.hasValue) step.value = winbase::ToWide(text.substr(equals + 1));
  return true;
}

}  // namespace

std::optional<Options> ParseCommandLine(const std::vector<std::string>& arguments, std::string& error) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    if (i + 1 >= arguments.size()) {
      error = option.rfind("--", 0) == 0 ? option + " needs a value" : "unknown argument " + option;
      return std::nullopt;
    }
    const std::string& value = arguments[++i];
    Step step{};
    if (option == "--module") {
      options.module = value;
    } else if (option == "--put" || option == "--config" || option == "--call") {
      const Step::Kind kind = option == "--put"      ? Step::Kind::kPut
                              : option == "--config" ? Step::Kind::kConfig
                                                     : Step::Kind::kCall;
      if (!ParseStep(kind, value, kind == Step::Kind::kCall, step)) {
        error = option + " expects NAME" + (kind == Step::Kind::kCall ? "[=ARG]" : "=VALUE") + ", not '" + value + "'";
        return std::nullopt;
      }
      options.steps.push_back(step);
    } else if (option == "--broadcast" || option == "--preview") {
      if (options.run != Options::Run::kNone) {
        error = "only one of --broadcast and --preview may be given";
        return std::nullopt;
      }
      if (!ParseSeconds(value, options.seconds)) {
        error = option + " expects a whole number of seconds from 1 to 86400, not '" + value + "'";
        return std::nullopt;
      }
      options.run = option == "--broadcast" ? Options::Run::kBroadcast : Options::Run::kPreview;
    } else {
      error = "unknown argument " + option;
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace castctl
