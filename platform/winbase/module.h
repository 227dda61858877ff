// The module loader: shared objects in place of DLLs.
//
// An HMODULE is the dlopen handle of a module. The loader keeps a table of the
// handles it has given out, so a stale or forged HMODULE is refused instead of
// being passed to the dynamic linker. Module names keep their Windows form in
// the system's code: a .ax, .dll or .ocx suffix (any case) becomes .so, and a
// name without a suffix gets .so ("rtmppush.ax" loads rtmppush.so).
//
// A bare name is searched in the SetDllDirectoryW folder, then the running
// program's folder, then the folders of ORVA_MODULE_PATH (colon-separated),
// then by dlopen's own search. A name with a folder is loaded from there
// ('\\' and '/' both separate folders). Modules are loaded RTLD_NOW |
// RTLD_LOCAL, so each keeps its own copies of the static libraries in it.
#pragma once

#include <string>
#include <string_view>

#include "winbase/types.h"

inline constexpr DWORD LOAD_WITH_ALTERED_SEARCH_PATH = 0x00000008;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x00000002;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x00000004;

// A module's file version, readable by GetModuleFileVersion while the module
// is loaded. Write it once in one source file of the module, at file scope.
// major.minor.build.revision: 16 bits each, as in a Windows file version.
#define ORVA_DECLARE_FILE_VERSION(major, minor, build, revision)                                   \
  extern "C" __attribute__((visibility("default"), used)) const DWORD OrvaFileVersion[2] = {       \
      (static_cast<DWORD>(major) << 16) | static_cast<DWORD>(minor),                               \
      (static_cast<DWORD>(build) << 16) | static_cast<DWORD>(revision)}

namespace winbase {

// The file name the loader looks for: the name with its suffix mapped to .so.
std::string ModuleFileName(std::string_view name);

}  // namespace winbase

// Missing file, or a library it depends on missing: ERROR_MOD_NOT_FOUND. A
// file the dynamic linker rejects otherwise (wrong format, missing symbol):
// ERROR_BAD_EXE_FORMAT. Both with the linker's message on standard error. Each successful call adds a reference
// that FreeLibrary drops.
HMODULE LoadLibraryW(LPCWSTR name);
HMODULE LoadLibraryA(LPCSTR name);
// Flags 0 and LOAD_WITH_ALTERED_SEARCH_PATH load as LoadLibraryW (a module's
// dependencies are found by their run paths); other flags are refused.
HMODULE LoadLibraryExW(LPCWSTR name, HANDLE reserved, DWORD flags);
// FALSE (ERROR_INVALID_HANDLE) for a module this process holds no reference to.
BOOL FreeLibrary(HMODULE module);

// An export of the module itself (not of the libraries it depends on);
// ERROR_PROC_NOT_FOUND when there is none. Ordinals are not supported.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);

// Null: the running program. A name (mapped like LoadLibraryW's, with or
// without a folder) finds an already loaded module; its file name is compared
// without regard to case. Adds no reference.
HMODULE GetModuleHandleW(LPCWSTR name);
// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, `nameOrAddress` is an address
// inside the module, which is how a module finds its own handle. Adds a
// reference unless GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT is given.
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR nameOrAddress, HMODULE* module);
// The module's full path (null: the running program). A path that does not
// fit is cut to size - 1 characters and terminated; the result is then `size`
// with ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
// The folder LoadLibrary searches first for a bare name; null or empty clears it.
BOOL SetDllDirectoryW(LPCWSTR folder);
// The folder SetDllDirectoryW set (empty when none), as GetModuleFileNameW
// answers: the length, or `size` with the text cut when it does not fit.
DWORD GetDllDirectoryW(DWORD size, LPWSTR buffer);

namespace winbase {

// The file version a loaded module declares with ORVA_DECLARE_FILE_VERSION:
// the most (major, minor) and least (build, revision) significant halves.
// `path` names the module file as LoadLibraryW would (null: the running
// program). FALSE when the module is not loaded or declares no version.
BOOL GetModuleFileVersion(LPCWSTR path, DWORD* ms, DWORD* ls);

}  // namespace winbase
