/*
 * Cuts a file name at its extension and puts an index between the two parts.
 */
#include "core/plugins/processing/bytesink/dump_names.h"

namespace {

// The position of the extension's '.', or npos.
std::size_t ExtensionStart(const std::wstring& name) {
  const std::size_t dot = name.rfind(L'.');
  const std::size_t separator = name.find_last_of(L"/\\");
  // A dot in a folder name is no extension: in "a.b/c" the dot at 1 lies before the separator at
  // 3.
  if (dot == std::wstring::npos || (separator != std::wstring::npos && dot < separator)) return std::wstring::npos;
  return dot;
}

}  // namespace

std::wstring BaseNameOf(const std::wstring& name) { return name.substr(0, ExtensionStart(name)); }

std::wstring ExtensionOf(const std::wstring& name) {
  const std::size_t start = ExtensionStart(name);
  return start == std::wstring::npos ? std::wstring() : name.substr(start);
}

std::wstring ContinuationName(const std::wstring& base, int index, const std::wstring& extension) {
  std::wstring number = std::to_wstring(index);
  // Index 7 becomes "07", while 12 and 100 stay as they are.
  if (number.size() < 2) number.insert(0, 2 - number.size(), L'0');
  return base + L"-" + number + extension;
}
