#include "core/plugins/tspush/sink/segment_names.h"

#include <cstdio>
#include <string_view>

namespace {

constexpr std::string_view kFlags = "-+ 0";
constexpr std::string_view kIntegerConversions = "diu";
constexpr size_t kMaxDigits = 3;  // of a width or a precision

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Advances over at most kMaxDigits digits; false when there are more.
bool SkipNumber(std::string_view text, size_t* position) {
  const size_t start = *position;
  while (*position < text.size() && IsDigit(text[*position])) ++*position;
  return *position - start <= kMaxDigits;
}

// The length of the integer conversion at text[0] == '%', or 0 when it is not one.
size_t IntegerDirectiveLength(std::string_view text) {
  size_t position = 1;
  while (position < text.size() && kFlags.find(text[position]) != std::string_view::npos) ++position;
  if (!SkipNumber(text, &position)) return 0;
  if (position < text.size() && text[position] == '.') {
    ++position;
    if (!SkipNumber(text, &position)) return 0;
  }
  if (position >= text.size() || kIntegerConversions.find(text[position]) == std::string_view::npos) return 0;
  return position + 1;
}

}  // namespace

std::optional<SegmentNames> SegmentNames::FromPattern(std::string_view pattern, std::string* error) {
  SegmentNames names;
  std::string* part = &names.prefix_;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      part->push_back(pattern[i]);
    } else if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      part->push_back('%');
      ++i;
    } else if (const size_t length = IntegerDirectiveLength(pattern.substr(i)); length == 0) {
      *error = "'" + std::string(pattern.substr(i, 2)) + "' at position " + std::to_string(i) +
               " is not an integer conversion";
      return std::nullopt;
    } else if (!names.directive_.empty()) {
      *error = "more than one integer conversion";
      return std::nullopt;
    } else {
      names.directive_ = pattern.substr(i, length);
      part = &names.suffix_;
      i += length - 1;
    }
  }
  if (names.directive_.empty()) {
    *error = "no integer conversion such as %d or %03d for the segment number";
    return std::nullopt;
  }
  return names;
}

std::optional<std::string> SegmentNames::Name(int number) const {
  char digits[kMaxNameLength + 1];
  // The directive passed FromPattern's check: one integer conversion and
  // nothing else, so it takes exactly this int.
  const int length = std::snprintf(digits, sizeof digits, directive_.c_str(), number);
  if (length < 0 || prefix_.size() + static_cast<size_t>(length) + suffix_.size() >= kMaxNameLength) {
    return std::nullopt;
  }
  return prefix_ + std::string(digits, static_cast<size_t>(length)) + suffix_;
}
