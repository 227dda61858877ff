// The shell's special folders, mapped onto the XDG base and user folders:
//   CSIDL_APPDATA           $XDG_CONFIG_HOME, else ~/.config
//   CSIDL_LOCAL_APPDATA     $XDG_DATA_HOME, else ~/.local/share
//   CSIDL_COMMON_APPDATA    the first folder of $XDG_DATA_DIRS, else /usr/local/share
//   CSIDL_PERSONAL          XDG_DOCUMENTS_DIR of ~/.config/user-dirs.dirs, else ~/Documents
//   CSIDL_MYVIDEO           XDG_VIDEOS_DIR, else ~/Videos
//   CSIDL_MYPICTURES        XDG_PICTURES_DIR, else ~/Pictures
//   CSIDL_DESKTOPDIRECTORY  XDG_DESKTOP_DIR, else ~/Desktop
//   CSIDL_PROGRAM_FILES     /opt
// Relative XDG values are ignored, as the XDG rules say. Paths use '/'.
#pragma once

#include <string>

#include "winbase/types.h"

inline constexpr int CSIDL_PERSONAL = 0x0005;
inline constexpr int CSIDL_MYDOCUMENTS = CSIDL_PERSONAL;
inline constexpr int CSIDL_MYVIDEO = 0x000E;
inline constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
inline constexpr int CSIDL_APPDATA = 0x001A;
inline constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
inline constexpr int CSIDL_COMMON_APPDATA = 0x0023;
inline constexpr int CSIDL_PROGRAM_FILES = 0x0026;
inline constexpr int CSIDL_MYPICTURES = 0x0027;
inline constexpr int CSIDL_FLAG_CREATE = 0x8000;
inline constexpr int CSIDL_FLAG_MASK = 0xFF00;

namespace winbase {
// The folder's path (not checked for existence), or empty for an unknown CSIDL.
std::string SpecialFolderPath(int csidl);
}  // namespace winbase

// Fills `path` (MAX_PATH characters) when the folder exists or, with `create`,
// could be made with its parents; FALSE otherwise (the buffer is left alone).
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create);
// The same with CSIDL_FLAG_CREATE in `csidl`: S_OK, E_INVALIDARG for an unknown
// folder, E_FAIL for a missing one, else the failure as an HRESULT. The token
// and flags are ignored.
HRESULT SHGetFolderPathW(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR path);
