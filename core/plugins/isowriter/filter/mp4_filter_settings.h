// The MP4 writer filter's own settings beside MP4SinkSettings: the pins'
// watchdog time-outs (registry values under the class's time-out key) and
// the event callback a host is about to register. Rows named after an
// ICodecAPI property hold that property's value. Also the rule every mux
// mode passes, whoever sets it.
#pragma once

#include <array>
#include <climits>

#include "common/settings_table.h"

struct MP4FilterSettings {
  LONG stopTimeoutMs = 5000;      // 0: the stop watchdog is off
  LONG blockTimeoutMs = 1000;     // 0: the block watchdog is off
  LONGLONG callbackFunction = 0;  // pointer-sized
  LONGLONG callbackContext = 0;
};

inline constexpr std::array<Setting<MP4FilterSettings>, 4> kMP4FilterSettingRows{{
    {L"PROPID_orvaMP4MuxerStopTimeoutMs",
     &MP4FilterSettings::stopTimeoutMs,
     5000,
     {},
     LLONG_MIN,
     LLONG_MAX,
     E_INVALIDARG,
     L"StopTimeoutMs"},
    {L"PROPID_orvaMP4MuxerBlockTimeoutMs",
     &MP4FilterSettings::blockTimeoutMs,
     1000,
     {},
     LLONG_MIN,
     LLONG_MAX,
     E_INVALIDARG,
     L"BlockTimeoutMs"},
    {L"PROPID_orvaEventCallbackFunction", &MP4FilterSettings::callbackFunction, 0},
    {L"PROPID_orvaEventCallbackContext", &MP4FilterSettings::callbackContext, 0},
}};
inline constexpr SettingsTable<MP4FilterSettings> kMP4FilterSettings(L"CMP4Renderer", kMP4FilterSettingRows);

// Where the MP4 muxers read their initial mux mode ("MuxType").
inline constexpr const wchar_t* kMP4MuxTypeRegistryKey = L"SOFTWARE\\orvantis\\mp4mux";

// A mux mode a writer of this kind takes: not negative, a low byte of 0 to 5
// on the MP4 muxers and 6 to 8 on the broadcast writer, and the flag for a
// movie box reserved in advance only with the broadcast modes, the only ones
// that analyse the GOP the reservation repeats. S_OK or E_INVALIDARG.
HRESULT CheckMuxType(int value, bool broadcast);
