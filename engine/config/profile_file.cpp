/*
 * Moves profile text between its callers and the disk and changes its encoding on the way.
 * LoadXmlText judges by length and the first two characters whether its argument is a path; a path
 * goes to ReadXmlFile, which takes the raw bytes from ReadProfileBytes and tries them as UTF-16
 * before it falls back to UTF-8. Failures on the reading side come back as an empty text, with the
 * reason in the log. For writing, ProfileFileBytes encodes the whole text in memory and
 * WriteProfileFile passes it on in one call.
 */
#include "engine/config/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cwctype>

#include "common/debuglog.h"
#include "common/file_utils.h"
#include "common/string_utils.h"
#include "engine/config/profile_limits.h"
#include "winbase/file.h"

namespace engine {
namespace {

constexpr std::size_t kLongestPath = 259;
// Must stay in lower case: the comparison lowers only the file's text, so a capital letter here
// would never match.
constexpr std::wstring_view kUtf16Declaration = L"<?xml version=\"1.0\" encoding=\"utf-16\"?>";

bool IsHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void AppendUnit(std::string& bytes, unsigned unit) {
  bytes += static_cast<char>(unit & 0xFF);
  bytes += static_cast<char>(unit >> 8);
}

bool BeginsWithUtf16Declaration(const std::wstring& text) {
  if (text.size() < kUtf16Declaration.size()) return false;
  for (std::size_t i = 0; i < kUtf16Declaration.size(); ++i) {
    const wchar_t c = text[i];
    // Only ASCII is lowered, so the result for other characters does not depend on the locale.
    const wchar_t lowered = c < 128 ? static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))) : c;
    if (lowered != kUtf16Declaration[i]) return false;
  }
  return true;
}

// The bytes of a regular file of at most the profile limit, or false with the reason logged.
bool ReadProfileBytes(const std::wstring& path, std::string& bytes) {
  // Non-blocking, so a FIFO cannot hold the caller at open.
  const int fd = open(winbase::ToPosixPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    orvaDbgLog(TRACE, 1, L"Could not open file, following error occurred: %i", errno);
    return false;
  }
  struct stat status;
  // The check uses the open descriptor and not the path, so it describes the very file that is
  // read below, even if the path is replaced meanwhile.
  bool usable = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  if (!usable) {
    orvaDbgLog(TRACE, 1, L"ReadXmlFile: %s is not a regular file", path.c_str());
  } else if (static_cast<std::size_t>(status.st_size) > kProfileSizeLimit) {
    orvaDbgLog(TRACE, 1, L"ReadXmlFile: %s is larger than %d bytes", path.c_str(), static_cast<int>(kProfileSizeLimit));
    usable = false;
  }
  char block[64 * 1024];
  while (usable) {
    const ssize_t got = read(fd, block, sizeof block);
    // A signal can interrupt the read before data arrives; that is no failure, so it is tried
    // again.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // Zero is the end of the file and the only good way out of the loop. After an error the
      // bytes read so far remain in the buffer, so the caller must go by the result.
      usable = got == 0;
      break;
    }
    bytes.append(block, static_cast<std::size_t>(got));
    if (bytes.size() > kProfileSizeLimit) {  // the file grew while it was read
      orvaDbgLog(TRACE, 1, L"ReadXmlFile: %s is larger than %d bytes", path.c_str(),
                 static_cast<int>(kProfileSizeLimit));
      usable = false;
    }
  }
  close(fd);
  return usable;
}

}  // namespace

std::wstring WideFromUtf16Le(std::string_view bytes) {
  std::wstring text;
  text.reserve(bytes.size() / 2);
  const auto unitAt = [&](std::size_t i) {
    return static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) |
           static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
  };
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const unsigned unit = unitAt(i);
    // Joins a pair only if the second unit is complete and a low surrogate. D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200, which is U+1F600; the extra step of 2 then skips the second
    // unit.
    if (IsHighSurrogate(unit) && i + 3 < bytes.size() && IsLowSurrogate(unitAt(i + 2))) {
      text += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 2) - 0xDC00));
      i += 2;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      text += L'\xFFFD';
    } else {
      text += static_cast<wchar_t>(unit);
    }
  }
  return text;
}

std::string ProfileFileBytes(const std::wstring& text) {
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 + text.size() * 2);
  for (const wchar_t c : text) {
    const auto code = static_cast<unsigned>(c);
    // Surrogate values and numbers above 10FFFF are not characters and have no UTF-16 form, so
    // they are replaced rather than written as broken units.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      AppendUnit(bytes, 0xFFFD);
    } else if (code >= 0x10000) {
      // The reverse of the joining above: U+1F600 less 0x10000 is 0xF600, whose upper bits 0x3D
      // give D83D and whose lower ten bits 0x200 give DE00.
      AppendUnit(bytes, 0xD800 + ((code - 0x10000) >> 10));
      AppendUnit(bytes, 0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      AppendUnit(bytes, code);
    }
  }
  return bytes;
}

std::wstring ReadXmlFile(const std::wstring& path) {
  std::string bytes;
  if (!ReadProfileBytes(path, bytes)) return {};
  std::wstring text = WideFromUtf16Le(bytes);
  if (!text.empty() && text[0] == L'\xFEFF') text.erase(0, 1);
  // The declaration, not the byte-order mark, decides: without it the decoded text is thrown away
  // and the original bytes are read as UTF-8.
  if (BeginsWithUtf16Declaration(text)) return text;
  return Utf8ToWide(bytes);
}

std::wstring LoadXmlText(const std::wstring& argument) {
  std::wstring text = argument;
  // A text that begins with '<' is XML whatever its second character.
  if (text.size() >= 2 && text.size() <= kLongestPath && text[0] != L'<' && text[1] != L'<') {
    orvaDbgLog(TRACE, 1, L"Trying to read xml file %s", argument.c_str());
    text = ReadXmlFile(argument);
  }
  // Applies to text passed in directly, which has not gone through the size check for files.
  if (text.size() > kProfileSizeLimit) text.clear();
  if (text.size() >= 2) {
    // Not the text itself: a profile may hold credentials and stream names.
    orvaDbgLog(TRACE, 1, L"Loading settings from XML: %d characters", static_cast<int>(text.size()));
  } else {
    orvaDbgLog(TRACE, 1, L"Invalid / no XML");
  }
  return text;
}

// The text should begin with the UTF-16 declaration, because ReadXmlFile would otherwise take the
// written bytes for UTF-8.
bool WriteProfileFile(const std::wstring& path, const std::wstring& text) {
  const std::string bytes = ProfileFileBytes(text);
  return replaceFileContents(path.c_str(), bytes.data(), bytes.size(), 0600);
}

}  // namespace engine
