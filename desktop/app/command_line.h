// The program's own switches: "/p" a settings profile, "/l" a log file and
// "/a" a text that is accepted and not used. Each is compared without regard
// to case and takes the next argument as its value (which is then skipped);
// a switch that is the last argument has no value and no effect; a switch
// given twice counts with its last value; other arguments are ignored.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavoran {

struct CommandLineSwitches {
  std::optional<std::wstring> profilePath;
  std::optional<std::wstring> logPath;
  std::optional<std::wstring> accessText;
};

// `arguments` are those after the program name.
CommandLineSwitches ParseSwitches(const std::vector<std::wstring>& arguments);

// A settings profile's text, read as UTF-8, its last line whole also without a
// line end. Nothing (and no message) for a file that cannot be opened; a file
// larger than kMaxProfileBytes is skipped and logged.
inline constexpr size_t kMaxProfileBytes = 4u << 20;
std::optional<std::wstring> ReadProfileFile(const std::wstring& path);

}  // namespace tavoran
