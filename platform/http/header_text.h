// Small text helpers for HTTP header names and values (ASCII rules only, as
// the protocol has them).
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace http {

inline char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string LowerAscii(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](char c) { return LowerAscii(c); });
  return lowered;
}

inline bool EqualNoCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// The text without leading and trailing characters of `strip`.
inline std::string_view Trimmed(std::string_view text, std::string_view strip = " \t\r\n") {
  const std::size_t first = text.find_first_not_of(strip);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(strip) - first + 1);
}

}  // namespace http
