// The RTMP writer filter's settings: what a host sets through the filter's
// interfaces before it connects, with their defaults and limits, and the
// connection record the filter builds from them for the sink.
#pragma once

#include <string>

#include "core/plugins/rtmppush/rtmp/rtmp_sink_settings.h"
#include "winbase/types.h"

inline constexpr const wchar_t* kRtmpSinkRegistryKey = L"SOFTWARE\\orvantis\\RtmpSink";

inline constexpr LONG kMaxOutputBufferSize = 104857600;
inline constexpr LONG kMaxOutputPacketSize = 104857600;
inline constexpr LONG kMaxSocketBufferSize = 10485759;
inline constexpr LONG kMinReconnectInterval = 100;
// Texts the host sets (user name, password, delimiter, user agent) hold at
// most this many characters; longer ones are refused, never cut.
inline constexpr std::size_t kMaxSettingText = 255;

struct RendererSettings {
  std::string url;
  std::wstring urlDelimiter;
  LONG outputBufferSize = 262144;
  LONG outputPacketSize = 1450;
  LONG socketBufferSize = 131072;
  BYTE allowBFrames = 1;
  BYTE tcpNoDelay = 0;
  BYTE passthroughPadding = 1;
  std::wstring userName;
  std::wstring password;
  BYTE writeTimecode = 0;
  BYTE useSystemTimeAsTimecode = 0;
  LONG timecodeInterval = 1000;
  LONG firstTimecode = 0;
  ULONG absoluteTimestamps = 0;
  ULONG bufferOverflowMode = 1;  // 0 holds the upstream filter, else frames are dropped
  LONG sendTimeoutMs = 0;
  LONG receiveTimeoutMs = 0;
  LONG connectTimeoutS = 0;
  LONG reconnectAttempts = 5;  // -1 unlimited
  LONG reconnectInterval = 5000;
  BYTE reconnectOnStart = 0;
  BYTE allowFallbackPorts = 0;
  BYTE allowFallbackTunnel = 0;
  std::wstring userAgent = kDefaultUserAgent;
  std::string connectArguments;
  LONG publishMode = 0;

  static constexpr const wchar_t* kDefaultUserAgent = L"FMLE/3.0 (compatible; FMSc/1.0)";
};

// The defaults with the registry's "SendBufferSize", "SendPacketSize" and
// "UserAgentString" applied.
RendererSettings LoadRendererSettings();
// "StopIfTimeout" of the registry: whether a pin whose data stops ends the graph.
bool StopIfTimeoutFromRegistry();

// The connection record for the sink from the URL parts and the settings;
// false (logged) when the URL cannot be taken apart. Track formats stay reset.
bool BuildSinkSettings(const RendererSettings& settings, RTMPSinkSettings* sinkSettings);

// The URL for a log line: the stream name (after the last '/' or '+') and a
// query masked, since either may carry the publishing key.
std::string MaskedUrl(const std::string& url);
