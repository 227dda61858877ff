/*
 * Converts between wide and UTF-8 text through winbase; the pointer overloads take a length in
 * characters of the source, and give an empty string for null.
 */
#include "common/string_utils.h"

#include <string_view>

#include "winbase/text.h"

std::string WideToUtf8(const std::wstring& text) { return winbase::ToNarrow(text); }

std::string WideToUtf8(const wchar_t* text, std::size_t length) {
  if (!text) return {};
  return winbase::ToNarrow(std::wstring_view(text, length));
}

std::wstring Utf8ToWide(const std::string& text) { return winbase::ToWide(text); }

std::wstring Utf8ToWide(const char* text, std::size_t length) {
  if (!text) return {};
  return winbase::ToWide(std::string_view(text, length));
}
