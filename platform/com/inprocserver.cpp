/*
 * Writes and removes the registry keys that let COM find an in-process server, and finds the
 * module path stored there. The table functions call the single-class ones for each entry:
 * registration stops at the first failure, while unregistration goes on through the whole table.
 * Registry errors leave as HRESULTs.
 */
#include "com/inprocserver.h"

#include "com/registrykey.h"
#include "winbase/module.h"

namespace com {
namespace {

std::wstring ClassKeyPath(REFCLSID clsid) { return L"CLSID\\" + winbase::GuidToString(clsid); }

// Bounds the search for a buffer that holds the module path.
constexpr DWORD kMaxModulePath = 32768;

}  // namespace

HRESULT RegisterInprocServer(REFCLSID clsid, const wchar_t* name, const std::wstring& modulePath) {
  RegistryKey classKey;
  // Each step runs only while err is still ERROR_SUCCESS, so the first error survives to the end:
  // access denied (5) becomes 0x80070005, and 0 becomes S_OK.
  LONG err = classKey.Create(HKEY_CLASSES_ROOT, ClassKeyPath(clsid));
  if (err == ERROR_SUCCESS) err = SetTextValue(classKey.get(), nullptr, name ? name : L"");
  RegistryKey serverKey;
  if (err == ERROR_SUCCESS) err = serverKey.Create(classKey.get(), L"InprocServer32");
  if (err == ERROR_SUCCESS) err = SetTextValue(serverKey.get(), nullptr, modulePath);
  if (err == ERROR_SUCCESS) err = SetTextValue(serverKey.get(), L"ThreadingModel", L"Both");
  return HRESULT_FROM_WIN32(err);
}

HRESULT UnregisterInprocServer(REFCLSID clsid) {
  LONG err = RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKeyPath(clsid).c_str());
  // A missing key counts as done, so unregistering twice succeeds.
  return err == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(err);
}

HRESULT RegisterServer(std::span<const ClassEntry> classes, const std::wstring& modulePath) {
  // ModulePathFromAddress answers an empty path on failure; stopping here keeps it out of the
  // registry.
  if (modulePath.empty()) return E_FAIL;
  for (const ClassEntry& entry : classes) {
    HRESULT hr = RegisterInprocServer(entry.clsid, entry.name, modulePath);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT UnregisterServer(std::span<const ClassEntry> classes) {
  HRESULT result = S_OK;
  for (const ClassEntry& entry : classes) {
    HRESULT hr = UnregisterInprocServer(entry.clsid);
    // Keeps the first failure; later ones do not replace it.
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

std::wstring ModulePathFromAddress(const void* address) {
  HMODULE module = nullptr;
  // The flags make the call take an address instead of a name and leave the module's reference
  // count alone, so there is no handle to free.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module)) {
    return {};
  }
  std::wstring path(MAX_PATH, L'\0');
  while (path.size() <= kMaxModulePath) {
    DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A cut-off path returns the full buffer size, so only a smaller length is complete. Sizes run
    // 260, 520 and so on to 16640; the next, 33280, exceeds the limit and ends the loop.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // cut off: try a larger buffer
  }
  return {};
}

}  // namespace com
