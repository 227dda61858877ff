// What the readers of URLs and proxy settings share: the port numbers they
// know and a case-blind prefix test. Pure code.
#pragma once

#include <algorithm>
#include <cctype>
#include <string_view>

inline constexpr int kMaxPort = 65535;
inline constexpr int kHttpPort = 80;

// Whether `text` begins with `prefix`, ASCII letters compared without case.
inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}
