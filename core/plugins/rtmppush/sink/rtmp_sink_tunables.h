// The publishing sink's tunables from the registry (kRtmpSinkRegistryKey),
// read afresh at every open: a value removed from the registry takes its
// default again.
#pragma once

#include <array>

#include "common/settings_table.h"
#include "winbase/types.h"

struct RTMPSinkTunables {
  LONG bufferingDelay = 0;  // read and logged only
  LONG useBufferingDelay = 1;
  LONG republishOnRestart = 1;
  LONG reconnectTimeout = 10000;  // ms closing may wait for a slow link to take the send buffer
  LONG notifyStatisticsTime = 1000;
};

inline constexpr std::array<Setting<RTMPSinkTunables>, 5> kRTMPSinkTunableRows{{
    {L"BufferingDelay",
     &RTMPSinkTunables::bufferingDelay,
     0,
     {},
     LLONG_MIN,
     LLONG_MAX,
     E_INVALIDARG,
     L"BufferingDelay"},
    {L"UseBufferingDelay",
     &RTMPSinkTunables::useBufferingDelay,
     1,
     {},
     LLONG_MIN,
     LLONG_MAX,
     E_INVALIDARG,
     L"UseBufferingDelay"},
    {L"RepublishOnRestart",
     &RTMPSinkTunables::republishOnRestart,
     1,
     {},
     LLONG_MIN,
     LLONG_MAX,
     E_INVALIDARG,
     L"RepublishOnRestart"},
    {L"ReconnectTimeout",
     &RTMPSinkTunables::reconnectTimeout,
     10000,
     {},
     LLONG_MIN,
     LLONG_MAX,
     E_INVALIDARG,
     L"ReconnectTimeout"},
    {L"NotifyStatisticsTime",
     &RTMPSinkTunables::notifyStatisticsTime,
     1000,
     {},
     LLONG_MIN,
     LLONG_MAX,
     E_INVALIDARG,
     L"NotifyStatisticsTime"},
}};
inline constexpr SettingsTable<RTMPSinkTunables> kRTMPSinkTunables(L"RTMPSink", kRTMPSinkTunableRows);
