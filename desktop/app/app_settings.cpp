#include "app/app_settings.h"

#include <string>

#include "common/registry_settings.h"
#include "ui/controls.h"

namespace tavoran {

int ReadAppSetting(const AppSetting& setting) {
  return getRegistryKey(kAppRegistryKey, setting.name, setting.defaultValue);
}

int fillHistoryCombo(const wchar_t* key, HWND combo) {
  const int count = getRegistryKey(key, L"HistoryCount", 0);
  for (int i = 0; i < count; ++i) {
    wchar_t text[260] = {};
    const std::wstring name = L"Value_" + std::to_wstring(i);
    if (getRegistryKey(key, name.c_str(), text, sizeof text, nullptr) == 0) {
      SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
  }
  return 0;
}

}  // namespace tavoran
