/*
 * Reads program settings and fills or extends the history lists through the shared registry
 * helpers. Lists are read by a stored count and numbered value names, while additions go through
 * addHistoryValue together with the example destinations.
 */
#include "app/app_settings.h"

#include <array>
#include <optional>
#include <string>

#include "app/app_tables.h"
#include "common/registry_settings.h"
#include "ui/controls.h"

namespace tavoran {
namespace {

std::wstring HistoryValueName(int index) { return L"Value_" + std::to_wstring(index); }

// Entry `index` of the history list `key`, read into 260 characters; nothing when it is missing.
std::optional<std::wstring> ReadHistoryEntry(const wchar_t* key, int index) {
  wchar_t text[260] = {};
  // The size goes in bytes, not characters, and 0 means the value was read.
  if (getRegistryKey(key, HistoryValueName(index).c_str(), text, sizeof text, nullptr) != 0) return std::nullopt;
  return text;
}

}  // namespace

int ReadAppSetting(const AppSetting& setting) {
  return getRegistryKey(kAppRegistryKey, setting.name, setting.defaultValue);
}

int fillHistoryCombo(const wchar_t* key, HWND combo) {
  const int count = getRegistryKey(key, L"HistoryCount", 0);
  // A missing entry is skipped, so a gap does not end the list.
  for (int i = 0; i < count; ++i) {
    if (const std::optional<std::wstring> text = ReadHistoryEntry(key, i)) {
      SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text->c_str()));
    }
  }
  return 0;
}

void AddToDestinationHistory(const std::wstring& url) {
  // Without a '?' find gives npos and the whole text is kept.
  const std::wstring entry = url.substr(0, url.find(L'?'));
  std::array<const wchar_t*, kExampleDestinationSlots> examples{};
  for (size_t i = 0; i < examples.size(); ++i) examples[i] = ExampleDestinations()[i].c_str();
  addHistoryValue(kHistoryUrlKey, entry.c_str(), static_cast<int>(examples.size()), examples.data());
}

}  // namespace tavoran
