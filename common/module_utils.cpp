/*
 * Creates COM objects directly from a DLL file and answers questions about module paths and
 * versions. CreateComObjectFromDll loads the DLL, gets the class object from its exported function
 * and lets CreateFromClassObject ask the factory for the instance. ModuleFileName supplies the
 * path for the version and directory functions, where a null module means the running program.
 */
#include "common/module_utils.h"

#include <vector>

#include "com/classfactory.h"
#include "com/inprocserver.h"
#include "com/unknown.h"
#include "common/debuglog.h"
#include "winbase/error.h"
#include "winbase/folders.h"
#include "winbase/hresult.h"
#include "winbase/module.h"

namespace {

// The full path of a module's file (null: the running program); empty when unknown.
std::wstring ModuleFileName(HMODULE module) {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A result equal to the buffer size means the path was cut off, so only a shorter one is
    // accepted; otherwise the buffer doubles, from 260 to 520 to 1040 characters.
    if (length < path.size()) return std::wstring(path.data(), length);
    path.resize(path.size() * 2);
  }
}

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

HRESULT CreateFromClassObject(IUnknown* classObject, REFIID interfaceId, void** object) {
  IClassFactory* factory = nullptr;
  if (FAILED(classObject->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory))) || !factory) {
    return E_NOINTERFACE;
  }
  const HRESULT hr = factory->CreateInstance(nullptr, interfaceId, object);
  // The factory reference is given back whether or not the creation worked; a created object holds
  // its own reference.
  factory->Release();
  return hr;
}

}  // namespace

HRESULT CreateComObjectFromDll(const wchar_t* modulePath, REFCLSID classId, REFIID interfaceId, void** object) {
  if (!modulePath || !object) return E_POINTER;
  *object = nullptr;
  HMODULE module = LoadLibraryW(modulePath);  // stays loaded for the rest of the process
  if (!module) {
    // Read before the log call, since any call in between may overwrite the thread's last error.
    const DWORD error = GetLastError();
    orvaDbgLog(ERROR, 0, L"CreateComObjectFromDll: could not load %s (error %u)", modulePath, error);
    return HRESULT_FROM_WIN32(error);
  }
  orvaDbgLog(TRACE, 0, L"CreateComObjectFromDll: loaded %s", modulePath);
  auto getClassObject = reinterpret_cast<com::DllGetClassObjectFunction>(GetProcAddress(module, "DllGetClassObject"));
  if (!getClassObject) return HRESULT_FROM_WIN32(GetLastError());
  IUnknown* classObject = nullptr;
  const HRESULT hr = getClassObject(classId, IID_IUnknown, reinterpret_cast<void**>(&classObject));
  if (FAILED(hr)) return hr;
  if (!classObject) return E_UNEXPECTED;
  const HRESULT created = CreateFromClassObject(classObject, interfaceId, object);
  classObject->Release();
  return created;
}

HRESULT getModuleFileVersion(const wchar_t* modulePath, ModuleVersion* version) {
  if (!version) return E_INVALIDARG;
  const std::wstring path = modulePath ? std::wstring(modulePath) : ModuleFileName(nullptr);
  DWORD mostSignificant = 0;
  DWORD leastSignificant = 0;
  if (path.empty() || !winbase::GetModuleFileVersion(path.c_str(), &mostSignificant, &leastSignificant)) {
    return E_FAIL;
  }
  version->dwFileVersionLS = leastSignificant;
  version->dwFileVersionMS = mostSignificant;
  return S_OK;
}

ULONGLONG getFileVersion(const wchar_t* filePath) {
  ModuleVersion version;
  if (!filePath || FAILED(getModuleFileVersion(filePath, &version))) return 0;
  // Parts 0x00010002 and 0x00030004 give 0x0001000200030004, so versions compare as plain numbers.
  // The cast must come before the shift, because a 32-bit value cannot be shifted by 32.
  return (static_cast<ULONGLONG>(version.dwFileVersionMS) << 32) | version.dwFileVersionLS;
}

int getModuleVersionString(const wchar_t*, std::wstring&, const wchar_t* modulePath) {
  if (!modulePath && ModuleFileName(nullptr).empty()) return 1;
  return 2;
}

std::wstring getModuleDirectory(HMODULE module) {
  const std::wstring path = ModuleFileName(module);
  // The first loop drops the file name, the second the separators before it, except one at the
  // very start: "/opt/app/x.so" gives "/opt/app" and "/x.so" gives "/". An empty path stays empty.
  std::size_t end = path.size();
  while (end > 0 && !IsSeparator(path[end - 1])) --end;
  while (end > 1 && IsSeparator(path[end - 1])) --end;
  return path.substr(0, end);
}

std::wstring combinePath(const std::wstring& folder, const std::wstring& name) {
  // Must come first, as back() is undefined on an empty string. "/opt/app" and "x" give
  // "/opt/app/x"; a folder that already ends in a separator gets no second one.
  if (folder.empty()) return name;
  return IsSeparator(folder.back()) ? folder + name : folder + L'/' + name;
}

int getSpecialFolderPath(int csidl, wchar_t* path) {
  if (!path) return -1;
  // Preset so that the buffer holds a usable path even when the call below leaves it untouched.
  // The caller must provide MAX_PATH characters; the TRUE asks for a missing folder to be created.
  path[0] = L'.';
  path[1] = L'\0';
  return SHGetSpecialFolderPathW(nullptr, path, csidl, TRUE) ? 0 : -1;
}
