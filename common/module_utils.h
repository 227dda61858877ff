// Module and COM helpers: creating a COM object straight from a module file,
// module versions and folders, and special folders.
#pragma once

#include <string>

#include "winbase/guid.h"
#include "winbase/types.h"

// The fixed file version of a module, least significant half first.
struct ModuleVersion {
  DWORD dwFileVersionLS;  // build and revision number
  DWORD dwFileVersionMS;  // major and minor number
};

// Loads the module (it stays loaded), asks its DllGetClassObject for the class
// and creates an instance through its IClassFactory. A module that cannot be
// loaded or has no DllGetClassObject gives HRESULT_FROM_WIN32 of the error;
// a class object without IClassFactory gives E_NOINTERFACE. Every load is logged.
HRESULT CreateComObjectFromDll(const wchar_t* modulePath, REFCLSID classId, REFIID interfaceId, void** object);

// The module's fixed file version (null path: the running program's file):
// S_OK, E_INVALIDARG without `version`, E_FAIL when the file carries none.
HRESULT getModuleFileVersion(const wchar_t* modulePath, ModuleVersion* version);
// The fixed file version as one number (most significant half high); 0 when none.
ULONGLONG getFileVersion(const wchar_t* filePath);
// A version-resource string. Modules here carry only the fixed file version,
// no strings: 2 ("no version data", `value` unchanged), or 1 when the running
// program's file name (null path) cannot be found.
int getModuleVersionString(const wchar_t* valueName, std::wstring& value, const wchar_t* modulePath);

// The folder of the module's file, without a trailing separator.
std::wstring getModuleDirectory(HMODULE module);
// The folder with a separator added when missing, then the name; an empty
// folder gives the name alone (never a path from the root).
std::wstring combinePath(const std::wstring& folder, const std::wstring& name);
// Fills `path` (at least MAX_PATH characters) with the shell folder `csidl`,
// creating it when missing: 0, or -1 with "." left in `path`.
int getSpecialFolderPath(int csidl, wchar_t* path);
