/*
 * Turns the argument list into an Options value, or into an error text and no value.
 * ParseCommandLine walks the list from left to right, deals with the flags itself and hands an
 * option together with the argument after it to ParseValued. Steps are stored in the order given,
 * which makes the order of options meaningful. A time from --at waits in Options::pendingAt until
 * a later step takes it.
 */
#include "tools/castctl/command_line.h"

#include <charconv>
#include <utility>

#include "winbase/text.h"

namespace castctl {
namespace {

// The longest run a command line may ask for: a day.
constexpr int kMaxSeconds = 86400;

// The whole text must be a number: "5s" fails because parsing stops before the end, and "0" fails
// the range check. On failure seconds may already be changed, so callers must not use it then.
bool ParseSeconds(const std::string& text, int& seconds) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, seconds);
  return error == std::errc() && at == end && seconds > 0 && seconds <= kMaxSeconds;
}

// NAME=VALUE: the name must not be empty; without "=" only when `valueOptional`.
bool ParseStep(Step::Kind kind, const std::string& text, bool valueOptional, Step& step) {
  // The first "=" splits the text, so "a=b=c" gives the name "a" and the value "b=c". "NAME=" is
  // accepted with an empty value, and hasValue tells it apart from "NAME" alone.
  const std::size_t equals = text.find('=');
  if (equals == 0 || text.empty() || (equals == std::string::npos && !valueOptional)) return false;
  step.kind = kind;
  step.name = winbase::ToWide(text.substr(0, equals));
  step.hasValue = equals != std::string::npos;
  if (step.hasValue) step.value = winbase::ToWide(text.substr(equals + 1));
  return true;
}

// Seconds with up to three decimals, within the longest run.
bool ParseMilliseconds(const std::string& text, int& milliseconds) {
  const std::size_t dot = text.find('.');
  int whole = 0;
  const std::string head = text.substr(0, dot);
  const char* end = head.data() + head.size();
  if (head.empty() || std::from_chars(head.data(), end, whole).ptr != end || whole < 0 || whole > kMaxSeconds) {
    return false;
  }
  int fraction = 0;
  if (dot != std::string::npos) {
    const std::string tail = text.substr(dot + 1);
    if (tail.empty() || tail.size() > 3 || tail.find_first_not_of("0123456789") != std::string::npos) return false;
    // Zeros on the right turn the decimals into milliseconds: "1.5" gives "500" and 1500 in total,
    // "2.05" gives "050" and 2050. The digit and length checks above keep stoi from throwing.
    fraction = std::stoi(tail + std::string(3 - tail.size(), '0'));
  }
  milliseconds = whole * 1000 + fraction;
  return true;
}

// --wait is left out because it carries seconds instead of a name and is handled apart in
// ParseValued.
std::optional<Step::Kind> StepKind(const std::string& option) {
  if (option == "--put") return Step::Kind::kPut;
  if (option == "--config") return Step::Kind::kConfig;
  if (option == "--call") return Step::Kind::kCall;
  if (option == "--get") return Step::Kind::kGet;
  return std::nullopt;
}

const char* StepForm(Step::Kind kind) {
  switch (kind) {
    case Step::Kind::kCall: return "NAME[=ARGS]";
    case Step::Kind::kGet: return "NAME";
    default: return "NAME=VALUE";
  }
}

// One option that takes a value; false with `error` set when it is wrong.
bool ParseValued(const std::string& option, const std::string& value, Options& options, std::string& error) {
  if (option == "--module") {
    options.module = value;
    return true;
  }
  if (option == "--at") {
    if (!ParseMilliseconds(value, options.pendingAt)) {
      error = "--at expects seconds from 0 to 86400 (up to three decimals), not '" + value + "'";
      return false;
    }
    return true;
  }
  if (const std::optional<Step::Kind> kind = StepKind(option)) {
    Step step{};
    // A --get is checked here because it takes a bare name without "=". For the others ParseStep
    // fills step, and a missing value is allowed just for --call.
    const bool named = *kind == Step::Kind::kGet ? !value.empty() && value.find('=') == std::string::npos
                                                 : ParseStep(*kind, value, *kind == Step::Kind::kCall, step);
    if (!named) {
      error = option + " expects " + StepForm(*kind) + ", not '" + value + "'";
      return false;
    }
    if (*kind == Step::Kind::kGet) step = Step{Step::Kind::kGet, winbase::ToWide(value), {}, false};
    // Taking the time also resets it to -1, so one --at applies to one step and the following
    // steps have no time.
    step.atMilliseconds = std::exchange(options.pendingAt, -1);
    options.steps.push_back(step);
    return true;
  }
  // A wait does not take pendingAt: in "--at 5 --wait 3 --put a=b" the time goes to the put.
  if (option == "--wait") {
    Step step{Step::Kind::kWait, L"wait", {}, false};
    if (!ParseSeconds(value, step.seconds)) {
      error = "--wait expects a whole number of seconds from 1 to 86400, not '" + value + "'";
      return false;
    }
    options.steps.push_back(step);
    return true;
  }
  if (option == "--broadcast" || option == "--preview") {
    // Checked before the seconds are parsed, so a second run option, even the same one repeated,
    // cannot replace the first duration.
    if (options.run != Options::Run::kNone) {
      error = "only one of --broadcast and --preview may be given";
      return false;
    }
    if (!ParseSeconds(value, options.seconds)) {
      error = option + " expects a whole number of seconds from 1 to 86400, not '" + value + "'";
      return false;
    }
    options.run = option == "--broadcast" ? Options::Run::kBroadcast : Options::Run::kPreview;
    return true;
  }
  error = "unknown argument " + option;
  return false;
}

// Must name the same options as ParseValued. One that is missing here is rejected as unknown
// before ParseValued sees it.
bool TakesValue(const std::string& option) {
  return option == "--module" || option == "--at" || StepKind(option) || option == "--wait" ||
         option == "--broadcast" || option == "--preview";
}

}  // namespace

std::optional<Options> ParseCommandLine(const std::vector<std::string>& arguments, std::string& error) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    if (option == "--help" || option == "-h") {
      options.help = true;
      // Help ends the parsing at once, so later arguments are not checked; an error in an earlier
      // one has already been returned.
      return options;
    }
    if (option == "--keep-going") {
      options.keepGoing = true;
      continue;
    }
    if (!TakesValue(option)) {
      error = "unknown argument " + option;
      return std::nullopt;
    }
    if (i + 1 >= arguments.size()) {
      error = option + " needs a value";
      return std::nullopt;
    }
    // The next argument is taken as the value whatever it looks like, even if it starts with
    // dashes. Advancing i here keeps the loop from reading it again as an option.
    if (!ParseValued(option, arguments[++i], options, error)) return std::nullopt;
  }
  // A time still pending at the end belongs to no step, so it is reported instead of being dropped
  // silently.
  if (options.pendingAt >= 0) {
    error = "--at needs a step after it";
    return std::nullopt;
  }
  return options;
}

}  // namespace castctl
