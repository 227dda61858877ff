/*
 * Collects the switches the program knows from the argument list and loads a profile file as text.
 * Parsing only stores the values; it opens nothing.
 */
#include "app/command_line.h"

#include <cwctype>
#include <fstream>
#include <iterator>

#include "common/debuglog.h"
#include "winbase/text.h"

namespace tavoran {
namespace {

// Only the argument is lowered, so name must be given in lower case.
bool SameSwitch(const std::wstring& argument, const wchar_t* name) {
  return argument.size() == 2 && argument[0] == L'/' && static_cast<wchar_t>(std::towlower(argument[1])) == name[1];
}

}  // namespace

CommandLineSwitches ParseSwitches(const std::vector<std::wstring>& arguments) {
  CommandLineSwitches switches;
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::optional<std::wstring>* value = nullptr;
    if (SameSwitch(arguments[i], L"/p")) value = &switches.profilePath;
    if (SameSwitch(arguments[i], L"/l")) value = &switches.logPath;
    if (SameSwitch(arguments[i], L"/a")) value = &switches.accessText;
    // The value is taken whatever it looks like: "/p /l x" gives profilePath "/l" and ignores x.
    if (!value || i + 1 == arguments.size()) continue;
    *value = arguments[++i];
  }
  return switches;
}

std::optional<std::wstring> ReadProfileFile(const std::wstring& path) {
  std::ifstream file(winbase::ToNarrow(path), std::ios::binary);
  if (!file) return std::nullopt;
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  // tellg gives -1 when the position cannot be had, as for a file that cannot seek.
  if (size < 0) return std::nullopt;
  // A file of exactly kMaxProfileBytes still passes.
  if (static_cast<size_t>(size) > kMaxProfileBytes) {
    orvaDbgLog(TRACE, 0, L"xmlFile: %s is larger than %u bytes - skipped\n", path.c_str(),
               static_cast<unsigned>(kMaxProfileBytes));
    return std::nullopt;
  }
  file.seekg(0);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return winbase::ToWide(bytes);
}

}  // namespace tavoran
