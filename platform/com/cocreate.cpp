// Class lookup and object creation. Any thread may call in; the table of
// loaded modules is guarded by one mutex, which is never held while a module
// or a platform library is loaded or called (a module's start-up code may
// itself create objects).
#include "com/cocreate.h"

#include <sys/random.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "com/apartment.h"
#include "com/builtin_classes.h"
#include "com/classfactory.h"
#include "com/comptr.h"
#include "com/inprocserver.h"
#include "com/registrykey.h"
#include "com/system_classes.h"
#include "winbase/error.h"
#include "winbase/file.h"
#include "winbase/module.h"

namespace {

std::mutex g_modulesLock;
std::map<std::wstring, com::DllGetClassObjectFunction> g_modules;  // module path -> its DllGetClassObject

// The registered module path of an in-process class, per-user registration first.
std::optional<std::wstring> FindInprocServer(REFCLSID clsid) {
  const std::wstring classPath = L"CLSID\\" + winbase::GuidToString(clsid) + L"\\InprocServer32";
  auto path = com::ReadTextValue(HKEY_CURRENT_USER, L"Software\\Classes\\" + classPath, nullptr);
  if (!path || path->empty()) path = com::ReadTextValue(HKEY_CLASSES_ROOT, classPath, nullptr);
  if (!path || path->empty()) return {};
  return path;
}

// Why LoadLibraryW failed for `path`, as CoGetClassObject reports it.
HRESULT LoadFailure(const std::wstring& path) {
  DWORD error = GetLastError();
  bool missing = error == ERROR_MOD_NOT_FOUND || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  // The module is there but a library it needs is not: that library is what was not found.
  if (missing && std::filesystem::exists(winbase::ToPosixPath(path))) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  return missing ? CO_E_DLLNOTFOUND : CO_E_ERRORINDLL;
}

HRESULT LoadServer(const std::wstring& path, com::DllGetClassObjectFunction* getClassObject) {
  {
    std::lock_guard lock(g_modulesLock);
    if (auto known = g_modules.find(path); known != g_modules.end()) {
      *getClassObject = known->second;
      return S_OK;
    }
  }
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) return LoadFailure(path);
  auto entry = reinterpret_cast<com::DllGetClassObjectFunction>(GetProcAddress(module, "DllGetClassObject"));
  if (!entry) {
    FreeLibrary(module);
    return CO_E_ERRORINDLL;
  }
  // Modules stay loaded: the handle is kept by never freeing it.
  std::lock_guard lock(g_modulesLock);
  *getClassObject = g_modules.emplace(path, entry).first->second;
  return S_OK;
}

// Loads a platform library from the folder of this one, unless the process
// has it loaded already (a second copy would double its process-wide state).
// Its load-time code adds its classes to the built-in table.
HRESULT LoadPlatformLibrary(const wchar_t* library) {
  if (GetModuleHandleW(library)) return S_OK;
  const std::wstring self = com::ModulePathFromAddress(reinterpret_cast<const void*>(&LoadPlatformLibrary));
  const std::wstring path = std::filesystem::path(self).parent_path().wstring() + L"/" + library;
  return LoadLibraryW(path.c_str()) ? S_OK : LoadFailure(path);
}

// A platform class whose library this process has not loaded yet.
HRESULT GetSystemClassObject(REFCLSID clsid, REFIID iid, void** object) {
  const wchar_t* library = com::SystemClassLibrary(clsid);
  if (!library) return REGDB_E_CLASSNOTREG;
  const HRESULT hr = LoadPlatformLibrary(library);
  if (FAILED(hr)) return hr;
  const HRESULT created = com::GetBuiltinClassObject(clsid, iid, object);
  return created == REGDB_E_CLASSNOTREG ? CLASS_E_CLASSNOTAVAILABLE : created;
}

}  // namespace

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsctx, LPVOID, REFIID iid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!com::ThreadMayCreateObjects()) return CO_E_NOTINITIALIZED;
  if ((clsctx & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  HRESULT hr = com::GetBuiltinClassObject(clsid, iid, object);
  if (hr != REGDB_E_CLASSNOTREG) return hr;
  hr = GetSystemClassObject(clsid, iid, object);
  if (hr != REGDB_E_CLASSNOTREG) return hr;
  std::optional<std::wstring> path = FindInprocServer(clsid);
  if (!path) return REGDB_E_CLASSNOTREG;
  com::DllGetClassObjectFunction getClassObject = nullptr;
  hr = LoadServer(*path, &getClassObject);
  if (FAILED(hr)) return hr;
  return getClassObject(clsid, iid, object);
}

HRESULT OleRun(LPUNKNOWN object) { return object ? S_OK : E_INVALIDARG; }

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD clsctx, REFIID iid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  CComPtr<IClassFactory> factory;
  HRESULT hr = CoGetClassObject(clsid, clsctx, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(outer, iid, object);
}

HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_INVALIDARG;
  GUID random;
  if (getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    return HRESULT_FROM_WIN32(winbase::Win32ErrorFromErrno(errno));
  }
  random.Data3 = static_cast<WORD>((random.Data3 & 0x0FFF) | 0x4000);  // version 4: random
  random.Data4[0] = static_cast<BYTE>((random.Data4[0] & 0x3F) | 0x80);  // the standard variant
  *guid = random;
  return S_OK;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
  if (!text) return E_INVALIDARG;
  constexpr int kChars = 39;  // braces, 36 characters and the terminator
  *text = static_cast<LPOLESTR>(CoTaskMemAlloc(kChars * sizeof(OLECHAR)));
  if (!*text) return E_OUTOFMEMORY;
  StringFromGUID2(clsid, *text, kChars);
  return S_OK;
}
