/*
 * Works out file names and the container variant from a given name. ReplaceTimePlaceholder and
 * ResolveContainer keep no state. SegmentFileNames splits its name once, in the constructor, into
 * the text before and after the segment number, and Name joins the two around a padded number on
 * each call.
 */
#include "core/plugins/isowriter/sink/mp4_file_names.h"

#include "winbase/text.h"

namespace {

constexpr size_t kMaxWidthDigits = 3;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Two digits with a leading zero.
std::wstring TwoDigits(int value) { return (value < 10 ? L"0" : L"") + std::to_wstring(value); }

size_t FileNameStart(std::string_view name) {
  const size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace

std::wstring ReplaceTimePlaceholder(std::wstring_view name, const std::tm& local) {
  std::wstring result(name);
  const size_t at = result.find(L"%t");
  // The first "%t" alone decides: in "%t_%t" it stands at position 0, so the second one is left as
  // it is too.
  if (at == std::wstring::npos || at == 0) return result;
  // std::tm counts years from 1900 and months from 0.
  const std::wstring stamp = std::to_wstring(local.tm_year + 1900) + TwoDigits(local.tm_mon + 1) +
                             TwoDigits(local.tm_mday) + L"-" + TwoDigits(local.tm_hour) + TwoDigits(local.tm_min) +
                             TwoDigits(local.tm_sec);
  return result.replace(at, 2, stamp);
}

std::string FileExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  // In "a.b/clip" the last dot is at 1 and the file name starts at 4, so there is no extension.
  if (dot == std::string_view::npos || dot < FileNameStart(name)) return "";
  return std::string(name.substr(dot));
}

int ResolveContainer(int lowByte, std::string_view name) {
  if (lowByte >= 1 && lowByte <= 8) return lowByte;
  const std::wstring extension = winbase::ToWide(FileExtension(name));
  if (winbase::CompareNoCase(extension, L".3gp") == 0 || winbase::CompareNoCase(extension, L".3gpp") == 0) return 2;
  if (winbase::CompareNoCase(extension, L".mov") == 0) return 1;
  if (winbase::CompareNoCase(extension, L".m4v") == 0) return 4;
  return 3;
}

SegmentFileNames::SegmentFileNames(std::string_view name) {
  const size_t percent = name.find('%');
  if (percent != std::string_view::npos) {
    size_t end = percent + 1;
    while (end < name.size() && IsDigit(name[end])) ++end;
    const size_t digits = end - percent - 1;
    // The limit on the digits also keeps std::stoul below from ever meeting a number too large for
    // it.
    if (end < name.size() && (name[end] == 'd' || name[end] == 'i') && digits <= kMaxWidthDigits) {
      kind_ = Kind::kPattern;
      prefix_ = name.substr(0, percent);
      suffix_ = name.substr(end + 1);
      zeroPadded_ = digits > 0 && name[percent + 1] == '0';
      // "%03d" gives width 3 with zeros, "%5d" width 5 with spaces, and "%d" width 0, which means
      // no padding.
      width_ = digits > 0 ? std::stoul(std::string(name.substr(percent + 1, digits))) : 0;
      return;
    }
    kind_ = Kind::kWrongPattern;
  }
  const std::string extension = FileExtension(name);
  // width_ and zeroPadded_ keep their defaults on this path, so "clip.mp4" gives "clip_00007.mp4"
  // for segment 7.
  prefix_ = std::string(name.substr(0, name.size() - extension.size())) + "_";
  suffix_ = extension;
}

std::optional<std::string> SegmentFileNames::Name(int number) const {
  const std::string digits = std::to_string(number);
  // Comparing first keeps the unsigned subtraction from wrapping: 1234 at width 3 gets no padding
  // and is written in full.
  const size_t padding = digits.size() < width_ ? width_ - digits.size() : 0;
  if (prefix_.size() + padding + digits.size() + suffix_.size() >= kMaxNameBytes) return std::nullopt;
  return prefix_ + std::string(padding, zeroPadded_ ? '0' : ' ') + digits + suffix_;
}

bool SegmentFileNames::NamesDiffer() const {
  const std::optional<std::string> first = Name(0);
  const std::optional<std::string> second = Name(1);
  // Both names contain their number, so they differ whenever both can be made; false therefore
  // means that a name is too long.
  return first && second && *first != *second;
}
