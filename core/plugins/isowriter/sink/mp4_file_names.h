// The names of the MP4 sink's files: the time placeholder "%t", the
// numbered-file pattern and the container chosen by extension. No text from
// outside is ever used as a format: the one number directive of a pattern
// ("%d", "%03d", "%i") is replaced by our own formatting and every other
// '%' stays as it is.
//
// Pure code.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

// The first "%t" that does not stand at the very start of the name becomes
// the local date and time, "YYYYMMDD-HHMMSS".
std::wstring ReplaceTimePlaceholder(std::wstring_view name, const std::tm& local);

// The extension of the file name (from its last '.', the dot included; a
// dot in a folder name is not one), or an empty text.
std::string FileExtension(std::string_view name);

// The container variant for the mux mode's low byte: 1 to 8 stay; 0 (or
// anything above 8) is chosen by the extension, without regard to case:
// ".3gp"/".3gpp" 3GP (2), ".mov" MOV (1), ".m4v" M4V (4), else MP4 (3).
int ResolveContainer(int lowByte, std::string_view name);

class SegmentFileNames {
 public:
  // Names stay below this many bytes (the system's path limit).
  static constexpr size_t kMaxNameBytes = 4095;

  enum class Kind {
    kPattern,       // the first '%' starts a number directive: the name is the pattern
    kPlain,         // no '%': "_00000", "_00001", ... before the extension
    kWrongPattern,  // the first '%' starts anything else: a plain name all the same
  };

  explicit SegmentFileNames(std::string_view name);

  Kind kind() const { return kind_; }
  // The name of segment `number` (0 or more); none when it would reach kMaxNameBytes.
  std::optional<std::string> Name(int number) const;
  // Every segment gets a name of its own: the first two names can be made and differ.
  bool NamesDiffer() const;

 private:
  Kind kind_ = Kind::kPlain;
  std::string prefix_;
  std::string suffix_;
  size_t width_ = 5;
  bool zeroPadded_ = true;
};
