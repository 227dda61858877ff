// The values under the program's registry key (current user first, then the
// machine, then the default) and the history lists kept below it.
#pragma once

#include <string>

#include "winbase/types.h"

namespace tavoran {

inline constexpr const wchar_t* kAppRegistryKey = L"SOFTWARE\\Tavoran\\Castwright4";
inline constexpr const wchar_t* kHistoryUrlKey = L"SOFTWARE\\Tavoran\\Castwright4\\HistoryUrl";
inline constexpr const wchar_t* kHistoryUserKey = L"SOFTWARE\\Tavoran\\Castwright4\\HistoryUser";
// The class library's per-user state lives under this company key.
inline constexpr const wchar_t* kCompanyRegistryKey = L"Tavoran Quorvel";

struct AppSetting {
  const wchar_t* name;
  int defaultValue;
};
inline constexpr AppSetting kAllowFileStreaming{L"AllowFileStreaming", 1};
inline constexpr AppSetting kLogLevel{L"LogLevel", 7};
inline constexpr AppSetting kProfile{L"Profile", 0};
inline constexpr AppSetting kProfileType{L"ProfileType", 1};

int ReadAppSetting(const AppSetting& setting);

// Appends the history list of `key` ("Value_0" up to "HistoryCount" - 1) to a combo box; 0.
int fillHistoryCombo(const wchar_t* key, HWND combo);
// Stores a destination (without its query) in the destination history unless
// it is there already, is an example destination or the history holds 32.
void AddToDestinationHistory(const std::wstring& url);

}  // namespace tavoran
