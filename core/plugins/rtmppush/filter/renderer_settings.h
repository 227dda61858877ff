// The RTMP writer filter's settings: what a host sets through the filter's
// interfaces before it connects. They are the sink's settings (which hold the
// client's connection settings) plus the URL as given; one table gives each
// its default, limits, refusal and registry value, and the filter's accessors
// and its registry load run from it.
#pragma once

#include <array>
#include <climits>
#include <string>

#include "common/settings_table.h"
#include "core/plugins/rtmppush/sink/rtmp_sink_settings.h"
#include "winbase/types.h"

// Texts the host sets (user name, password, delimiter, user agent) hold at
// most this many characters; longer ones are refused, never cut.
inline constexpr LONGLONG kMaxSettingText = 255;

struct RendererSettings : RTMPSinkSettings {
  std::string url;
  std::wstring urlDelimiter;
};

inline constexpr const wchar_t* kDefaultUserAgent = L"FMLE/3.0 (compatible; FMSc/1.0)";

// clang-format off
inline constexpr std::array<Setting<RendererSettings>, 25> kRendererSettingRows{{
  //  name                       field                                         default  text  min        max        refusal       registry value
    {L"OutputBufferSize",        &RendererSettings::outputBufferSize,          262144, {},   LLONG_MIN, 104857600, E_UNEXPECTED, L"SendBufferSize"},
    {L"OutputPacketSize",        &RendererSettings::outputPacketSize,          1450,   {},   LLONG_MIN, 104857600, E_UNEXPECTED, L"SendPacketSize"},
    {L"SocketBufferSize",        &RendererSettings::socketBufferSize,          131072, {},   LLONG_MIN, 10485759,  E_INVALIDARG},
    {L"SendTimeout",             &RendererSettings::sendTimeoutMs,             0},
    {L"ReceiveTimeout",          &RendererSettings::receiveTimeoutMs,          0},
    {L"ConnectTimeout",          &RendererSettings::connectTimeoutS,           0},
    {L"TcpNoDelay",              &RendererSettings::tcpNoDelay,                0,      {},   0,         1},
    {L"AbsoluteTimestamps",      &RendererSettings::absoluteTimestamps,        0,      {},   0,         UINT_MAX},
    {L"UserName",                &RendererSettings::userName,                  0,      {},   0,         kMaxSettingText},
    {L"Password",                &RendererSettings::password,                  0,      {},   0,         kMaxSettingText},
    {L"UserAgentString",         &RendererSettings::userAgent,                 0,      kDefaultUserAgent, 0, kMaxSettingText, E_INVALIDARG, L"UserAgentString"},
    {L"ConnectArguments",        &RendererSettings::connectArguments,          0},
    {L"AllowBFrames",            &RendererSettings::allowBFrames,              1,      {},   0,         1},
    {L"PassthroughPadding",      &RendererSettings::passthroughPadding,        1,      {},   0,         1},
    {L"WriteTimecode",           &RendererSettings::writeTimecode,             0,      {},   0,         1},
    {L"UseSystemTimeAsTimecode", &RendererSettings::useSystemTimeAsTimecode,   0,      {},   0,         1},
    {L"FirstTimecode",           &RendererSettings::firstTimecode,             0},
    {L"TimecodeInterval",        &RendererSettings::timecodeInterval,          1000},
    {L"BufferOverflowMode",      &RendererSettings::bufferOverflowMode,        1,      {},   0,         UINT_MAX},
    {L"ReconnectAttempts",       &RendererSettings::reconnectAttempts,         5},
    {L"ReconnectInterval",       &RendererSettings::reconnectInterval,         5000,   {},   100,       LLONG_MAX, S_FALSE},
    {L"ReconnectOnStart",        &RendererSettings::reconnectOnStart,          0,      {},   0,         1},
    {L"AllowFallbackPorts",      &RendererSettings::allowFallbackPorts,        0,      {},   0,         1},
    {L"AllowFallbackTunnelPorts",&RendererSettings::allowFallbackTunnel,       0,      {},   0,         1},
    {L"RtmpUrlDelimiter",        &RendererSettings::urlDelimiter,              0,      {},   0,         kMaxSettingText},
}};
// clang-format on
inline constexpr SettingsTable<RendererSettings> kRendererSettings(L"CRenderer", kRendererSettingRows);

// The defaults with the registry's values applied ("SendBufferSize",
// "SendPacketSize", "UserAgentString"; an empty user agent keeps the default).
RendererSettings LoadRendererSettings();
// "StopIfTimeout" of the registry: whether a pin whose data stops ends the graph.
bool StopIfTimeoutFromRegistry();

// The sink's settings: the filter's, with the URL taken apart into the
// connection's parts and the scheme's flags; false (logged, `problem` saying
// what is wrong) when the URL cannot be taken apart. Track formats stay reset.
bool BuildSinkSettings(const RendererSettings& settings, RTMPSinkSettings* sinkSettings, std::string* problem);
