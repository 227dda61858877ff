// Where the event service is and how its answers are shown: the values under
// the program's registry key "SOFTWARE\Tavoran\Castwright4".
#pragma once

#include <string>

#include "desktop/event_service/ht_check.h"

namespace tavoran {

inline constexpr const wchar_t* kProgramSettingsKey = L"SOFTWARE\\Tavoran\\Castwright4";

struct EventServiceSettings {
  std::wstring host;        // "EventServiceHost": host or host:port; default the build's
  bool debugXml = false;    // "DebugXml": show the answers the client receives
  RequestOptions requests;  // "EventServiceCaFile": a CA bundle trusted beside the system's store
};

EventServiceSettings ReadEventServiceSettings();

}  // namespace tavoran
