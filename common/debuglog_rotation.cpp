// Rotation of a log file's generations before each opening:
// <base>.log becomes <base>.1.log, <base>.1.log becomes <base>.2.log, and the
// oldest generation is deleted.
#include <string>

#include "common/debuglog.h"
#include "common/debuglog_internal.h"
#include "winbase/file.h"
#include "winbase/format.h"

namespace debuglog {
namespace {

// The path without the extension of its file name: a full stop in a folder
// name never cuts the base.
std::wstring RotationBase(std::wstring_view path) {
  std::wstring_view fileName = FileNamePart(path);
  std::size_t stop = fileName.rfind(L'.');
  if (stop == std::wstring_view::npos) return std::wstring(path);
  return std::wstring(path.substr(0, path.size() - fileName.size() + stop));
}

std::wstring GenerationName(const std::wstring& base, int generation) {
  return generation == 0 ? winbase::FormatW(L"%s.log", base.c_str())
                         : winbase::FormatW(L"%s.%i.log", base.c_str(), generation);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace
}  // namespace debuglog

int orvaDbgRotateLogFiles(const wchar_t* path, int generations) {
  if (!path) return 0;
  if (!*path) return -1;
  std::wstring base = debuglog::RotationBase(path);
  for (int i = generations - 1; i >= 0; --i) {
    std::wstring source = debuglog::GenerationName(base, i);
    if (!debuglog::Exists(source)) continue;
    if (i + 1 == generations) {
      DeleteFileW(source.c_str());
    } else {
      MoveFileW(source.c_str(), debuglog::GenerationName(base, i + 1).c_str());
    }
  }
  return 0;
}
