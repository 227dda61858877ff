/*
 * Finds or creates a per-user folder below a base directory taken from the environment, and turns
 * arbitrary text into a single file name that can be joined to it.
 */
#include "engine/util/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "winbase/text.h"

namespace engine {
namespace {

std::string BaseFolder() {
  // An unset, empty or relative value falls through to the next variable.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') return runtime;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') return cache;
  if (const char* home = std::getenv("HOME"); home && *home == '/') return std::string(home) + "/.cache";
  return {};
}

// The folder exists as a real folder of this user with mode 0700 afterwards.
bool MakePrivate(const std::string& path) {
  // An existing entry is not a failure yet; the checks below decide whether it can be used.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  // lstat does not follow a symbolic link, so a link to a directory is refused too.
  if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid()) return false;
  return (info.st_mode & 0777) == 0700 || chmod(path.c_str(), 0700) == 0;
}

}  // namespace

std::wstring EnginePrivateFolder() {
  const std::string base = BaseFolder();
  if (base.empty()) return {};
  mkdir(base.c_str(), 0700);  // $HOME/.cache may be missing; an existing one is left as it is
  const std::string folder = base + "/orvantis";
  if (!MakePrivate(folder)) return {};
  return winbase::ToWide(folder + "/");
}

std::wstring SafeFileName(const std::wstring& name) {
  std::wstring safe = name;
  for (wchar_t& c : safe) {
    if (c < 0x20 || c == 0x7F || c == L'/' || c == L'\\') c = L'_';
  }
  // The replacement keeps the length, so the search can go on from the same index: "a...b" becomes
  // "a__.b".
  for (std::size_t dots = safe.find(L".."); dots != std::wstring::npos; dots = safe.find(L"..", dots)) {
    safe.replace(dots, 2, L"__");
  }
  if (safe.empty()) safe = L"_";
  return safe;
}

}  // namespace engine
