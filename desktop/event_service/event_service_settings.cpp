/*
 * Builds the event service's settings from the registry anew on each call; a failed text read
 * falls back to the build's host or to an empty CA file path.
 */
#include "desktop/event_service/event_service_settings.h"

#include "common/registry_settings.h"
#include "winbase/text.h"

namespace tavoran {
namespace {

constexpr DWORD kMaxSettingChars = 1024;

std::wstring ReadString(const wchar_t* name, const wchar_t* defaultText) {
  wchar_t buffer[kMaxSettingChars] = {};
  // The size is passed in bytes, not characters. Only a nonzero result picks the default: an empty
  // text read with result 0 stays empty.
  if (getRegistryKey(kProgramSettingsKey, name, buffer, sizeof(buffer), nullptr) != 0) return defaultText;
  return buffer;
}

}  // namespace

EventServiceSettings ReadEventServiceSettings() {
  EventServiceSettings settings;
  settings.host = ReadString(L"EventServiceHost", L"" ORVA_EVENT_SERVICE_HOST);
  settings.debugXml = getRegistryKey(kProgramSettingsKey, L"DebugXml", 0) != 0;
  settings.requests.caFile = winbase::ToNarrow(ReadString(L"EventServiceCaFile", L""));
  return settings;
}

}  // namespace tavoran
