// The file names of numbered segments: the destination holds exactly one
// integer conversion ("%d", "%03d", "%i", "%u", with flags, width and
// precision), which is replaced by the segment number; "%%" stands for a
// percent sign. Any other conversion is refused, so no text from outside is
// ever used as a format, and every segment has a name of its own.
//
// Pure code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class SegmentNames {
 public:
  // Names stay below this many bytes.
  static constexpr size_t kMaxNameLength = 1023;

  // The names of `pattern`; none, with the reason in `error`, when it does
  // not hold exactly one integer conversion or holds anything else after a '%'.
  static std::optional<SegmentNames> FromPattern(std::string_view pattern, std::string* error);

  // The name of segment `number`; none when it would be kMaxNameLength bytes or longer.
  std::optional<std::string> Name(int number) const;

 private:
  std::string prefix_;     // before the conversion, "%%" already a single '%'
  std::string directive_;  // the conversion as validated: '%', flags, width, precision, d/i/u
  std::string suffix_;     // after it
};
