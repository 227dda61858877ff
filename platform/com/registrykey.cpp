/*
 * Reads registry text in two calls, one to learn its size and one to fetch it, then strips the
 * trailing nulls.
 */
#include "com/registrykey.h"

namespace com {

std::optional<std::wstring> ReadTextValue(HKEY parent, const std::wstring& path, const wchar_t* name) {
  DWORD size = 0;
  if (RegGetValueW(parent, path.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) return {};
  // The size is in bytes, terminator included.
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(parent, path.c_str(), name, RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS) return {};
  text.resize(size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

}  // namespace com
