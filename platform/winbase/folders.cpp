/*
 * Turns a CSIDL into a folder path and, on request, makes the folder. Both shell calls go through
 * ResolveFolder, which gets the text from SpecialFolderPath, then checks the disk and creates what
 * is missing. Depending on the folder, the path comes from the environment, from user-dirs.dirs or
 * from a built-in default. Nothing is cached, so a changed variable or file shows at the next
 * call.
 */
#include "winbase/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <fstream>
#include <string_view>

#include "winbase/error.h"
#include "winbase/file.h"
#include "winbase/hresult.h"

namespace winbase {
namespace {

// XDG values count only when they are absolute paths.
const char* AbsoluteEnv(const char* name) {
  // Unset and relative values both give null. The pointer belongs to the environment, so callers
  // copy the text before they return.
  const char* value = std::getenv(name);
  return value && value[0] == '/' ? value : nullptr;
}

std::string HomeFolder() {
  if (const char* home = AbsoluteEnv("HOME")) return home;
  passwd entry;
  passwd* found = nullptr;
  char buffer[4096];
  // A result of 0 with `found` null means the user has no entry. pw_dir points into `buffer`, so
  // it is copied into the returned string.
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir) return found->pw_dir;
  return "/";
}

std::string XdgFolder(const char* variable, const char* fallbackUnderHome) {
  if (const char* value = AbsoluteEnv(variable)) return value;
  return HomeFolder() + "/" + fallbackUnderHome;
}

std::string CommonDataFolder() {
  if (const char* dirs = AbsoluteEnv("XDG_DATA_DIRS")) {
    std::string_view list = dirs;
    return std::string(list.substr(0, list.find(':')));
  }
  return "/usr/local/share";
}

// The value of one line of user-dirs.dirs: KEY="$HOME/folder" or KEY="/folder",
// with backslash escapes. Empty when the line is not of that form.
std::string UserDirValue(std::string_view line, std::string_view key) {
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  std::string_view rest = line.substr(start);
  // The first test also proves that `rest` is at least as long as the key; without it the second
  // substr could throw on a short line.
  if (rest.substr(0, key.size()) != key || rest.substr(key.size(), 2) != "=\"") return {};
  std::string value;
  size_t i = key.size() + 2;
  for (; i < rest.size() && rest[i] != '"'; ++i) {
    // An escaped character is taken as it is, so \" does not end the value.
    if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
    value += rest[i];
  }
  if (i == rest.size()) return {};  // no closing quote
  std::string_view home = "$HOME";
  // The next character must end the name: "$HOME/a" is expanded, "$HOMES/a" is not and then fails
  // the '/' test below.
  if (value.compare(0, home.size(), home) == 0 && (value.size() == home.size() || value[home.size()] == '/')) {
    value = HomeFolder() + value.substr(home.size());
  }
  if (value.empty() || value[0] != '/') return {};
  while (value.size() > 1 && value.back() == '/') value.pop_back();
  return value;
}

// A user folder from xdg-user-dirs (the last valid line for the key wins),
// else ~/<fallback>.
std::string UserFolder(std::string_view key, const char* fallbackUnderHome) {
  std::ifstream file(XdgFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
  std::string line, found;
  while (std::getline(file, line)) {
    if (std::string value = UserDirValue(line, key); !value.empty()) found = value;
  }
  return found.empty() ? HomeFolder() + "/" + fallbackUnderHome : found;
}

HRESULT ResolveFolder(int csidl, bool create, std::string* folder) {
  *folder = SpecialFolderPath(csidl);
  if (folder->empty()) return E_INVALIDARG;
  struct stat st;
  // stat follows links, so a link to a folder passes. A file in the folder's place fails even with
  // `create`.
  if (stat(folder->c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? S_OK : E_FAIL;
  if (!create) return E_FAIL;
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  return ec ? HRESULT_FROM_WIN32(Win32ErrorFromErrno(ec.value())) : S_OK;
}

}  // namespace

std::string SpecialFolderPath(int csidl) {
  // Flag bits are dropped first: 0x801A (create + CSIDL_APPDATA) becomes 0x001A.
  switch (csidl & ~CSIDL_FLAG_MASK) {
    case CSIDL_APPDATA: return XdgFolder("XDG_CONFIG_HOME", ".config");
    case CSIDL_LOCAL_APPDATA: return XdgFolder("XDG_DATA_HOME", ".local/share");
    case CSIDL_COMMON_APPDATA: return CommonDataFolder();
    case CSIDL_PERSONAL: return UserFolder("XDG_DOCUMENTS_DIR", "Documents");
    case CSIDL_MYVIDEO: return UserFolder("XDG_VIDEOS_DIR", "Videos");
    case CSIDL_MYPICTURES: return UserFolder("XDG_PICTURES_DIR", "Pictures");
    case CSIDL_DESKTOPDIRECTORY: return UserFolder("XDG_DESKTOP_DIR", "Desktop");
    case CSIDL_PROGRAM_FILES: return "/opt";
    default: return {};
  }
}

}  // namespace winbase

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR path) {
  if (!path) return E_INVALIDARG;
  std::string folder;
  HRESULT hr = winbase::ResolveFolder(csidl, (csidl & CSIDL_FLAG_CREATE) != 0, &folder);
  if (FAILED(hr)) return hr;
  // A path that fits returns at most MAX_PATH - 1; one that does not returns more than MAX_PATH,
  // with nothing copied.
  if (winbase::CopyPathToBuffer(folder, path, MAX_PATH) >= static_cast<DWORD>(MAX_PATH)) {
    return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  }
  return S_OK;
}

BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create) {
  HRESULT hr = SHGetFolderPathW(owner, csidl | (create ? CSIDL_FLAG_CREATE : 0), nullptr, 0, path);
  // E_FAIL carries no Win32 code, so a missing folder is reported as ERROR_FILE_NOT_FOUND.
  if (FAILED(hr)) SetLastError(HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : ERROR_FILE_NOT_FOUND);
  return SUCCEEDED(hr);
}
