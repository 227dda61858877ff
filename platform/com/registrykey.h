// Registry access shared by class registration and class lookup: an open key
// that closes itself, and REG_SZ values as std::wstring.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "winbase/registry.h"

namespace com {

class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() {
    if (key_) RegCloseKey(key_);
  }

  // Opens parent\path, creating what is missing: a Win32 error number.
  LONG Create(HKEY parent, const std::wstring& path) {
    return RegCreateKeyExW(parent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                           &key_, nullptr);
  }
  LONG Open(HKEY parent, const std::wstring& path) {
    return RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key_);
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Stores a REG_SZ value; a null name is the key's default value.
inline LONG SetTextValue(HKEY key, const wchar_t* name, const std::wstring& text) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// The REG_SZ value `name` of parent\path (null name: the default value);
// nothing when the key or value is missing or of another type.
std::optional<std::wstring> ReadTextValue(HKEY parent, const std::wstring& path, const wchar_t* name);

}  // namespace com
