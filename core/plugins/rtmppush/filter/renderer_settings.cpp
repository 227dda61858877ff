#include "core/plugins/rtmppush/filter/renderer_settings.h"

#include <algorithm>
#include <cctype>

#include "common/debuglog.h"
#include "common/registry_settings.h"
#include "common/log_mask.h"
#include "core/plugins/rtmppush/rtmp/rtmp_url.h"
#include "winbase/text.h"

namespace {

bool SchemeStartsWith(const std::string& url, std::string_view prefix) {
  if (url.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), url.begin(),
                    [](char expected, char c) { return std::tolower(static_cast<unsigned char>(c)) == expected; });
}

std::wstring UserAgentFromRegistry() {
  wchar_t text[kMaxSettingText + 1] = {};
  const bool found = getRegistryKey(kRtmpSinkRegistryKey, L"UserAgentString", text, sizeof text, nullptr) == 0;
  std::wstring agent = found ? text : RendererSettings::kDefaultUserAgent;
  if (agent.empty()) {
    orvaDbgLog(TRACE, 1, L"CRenderer UserAgentString Empty, resetting");
    agent = RendererSettings::kDefaultUserAgent;
  }
  orvaDbgLog(TRACE, 1, L"CRenderer UserAgentString %s", agent.c_str());
  return agent;
}

}  // namespace

RendererSettings LoadRendererSettings() {
  RendererSettings settings;
  settings.outputBufferSize = getRegistryKey(kRtmpSinkRegistryKey, L"SendBufferSize", settings.outputBufferSize);
  settings.outputPacketSize = getRegistryKey(kRtmpSinkRegistryKey, L"SendPacketSize", settings.outputPacketSize);
  settings.userAgent = UserAgentFromRegistry();
  return settings;
}

bool StopIfTimeoutFromRegistry() { return getRegistryKey(kRtmpSinkRegistryKey, L"StopIfTimeout", 1) == 1; }

bool BuildSinkSettings(const RendererSettings& settings, RTMPSinkSettings* sinkSettings) {
  RtmpUrlParts parts;
  const RtmpUrlResult parsed = ParseRtmpUrl(settings.url, winbase::ToNarrow(settings.urlDelimiter), true, &parts);
  if (parsed != kRtmpUrlParsed) {
    orvaDbgLogA(ERROR, 0, "CRenderer::ConnectServer: the URL %s cannot be used (%d)", MaskedUrl(settings.url).c_str(),
                static_cast<int>(parsed));
    return false;
  }
  RTMPSinkSettings& out = *sinkSettings;
  out = RTMPSinkSettings{};
  out.tcUrl = parts.baseUrl;
  out.host = parts.host;
  out.application = parts.application;
  out.streamName = parts.streamName;
  out.port = parts.port;
  out.outputBufferSize = settings.outputBufferSize;
  out.outputPacketSize = settings.outputPacketSize;
  out.allowBFrames = settings.allowBFrames;
  out.firstTimecode = settings.firstTimecode;
  out.writeTimecode = settings.writeTimecode;
  out.timecodeInterval = settings.timecodeInterval;
  out.useSystemTimeAsTimecode = settings.useSystemTimeAsTimecode;
  out.absoluteTimestamps = static_cast<LONG>(settings.absoluteTimestamps);
  out.bufferOverflowMode = static_cast<LONG>(settings.bufferOverflowMode);
  out.tcpNoDelay = settings.tcpNoDelay;
  out.tunnel = SchemeStartsWith(out.tcUrl, "rtmpt") ? 1 : 0;
  out.encrypted = SchemeStartsWith(out.tcUrl, "rtmpe") || SchemeStartsWith(out.tcUrl, "rtmpte") ? 1 : 0;
  out.secure = SchemeStartsWith(out.tcUrl, "rtmps") ? 1 : 0;
  out.reconnectAttempts = settings.reconnectAttempts;
  out.reconnectInterval = settings.reconnectInterval;
  out.userName = winbase::ToNarrow(settings.userName);
  out.password = winbase::ToNarrow(settings.password);
  out.socketBufferSize = settings.socketBufferSize;
  out.sendTimeoutMs = settings.sendTimeoutMs;
  out.receiveTimeoutMs = settings.receiveTimeoutMs;
  out.connectTimeoutS = settings.connectTimeoutS;
  out.allowFallbackPorts = settings.allowFallbackPorts;
  out.allowFallbackTunnel = settings.allowFallbackTunnel;
  out.userAgent = winbase::ToNarrow(settings.userAgent);
  out.connectArguments = settings.connectArguments;
  out.reconnectOnStart = settings.reconnectOnStart;
  out.passthroughPadding = settings.passthroughPadding;
  return true;
}

std::string MaskedUrl(const std::string& url) {
  const std::size_t scheme = url.find("://");
  const std::size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
  const std::size_t split = url.find_last_of("/+");
  if (split == std::string::npos || split < hostStart) return MaskUrlQuery(url);
  return MaskUrlQuery(url.substr(0, split + 1)) + MaskSecret(std::string_view(url).substr(split + 1));
}
