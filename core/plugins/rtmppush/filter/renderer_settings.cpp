/*
 * Loads the writer's settings in layers, the table's defaults first and the registry's values over
 * them, and derives from them the settings for one connection. The filter's own settings stay
 * unchanged by that: the URL is parsed anew on each call and its parts go into the sink's copy,
 * which ConnectServer then completes with the track formats.
 */
#include "core/plugins/rtmppush/filter/renderer_settings.h"

#include <algorithm>
#include <cctype>

#include "common/debuglog.h"
#include "common/log_mask.h"
#include "common/registry_settings.h"
#include "common/string_utils.h"
#include "core/plugins/rtmppush/rtmp/rtmp_url.h"
#include "winbase/text.h"

namespace {

bool SchemeStartsWith(const std::string& url, std::string_view prefix) {
  if (url.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), url.begin(),
                    [](char expected, char c) { return std::tolower(static_cast<unsigned char>(c)) == expected; });
}

}  // namespace

RendererSettings LoadRendererSettings() {
  RendererSettings settings;
  kRendererSettings.SetDefaults(&settings);
  kRendererSettings.LoadRegistry(kRtmpSinkRegistryKey, &settings);
  if (settings.userAgent.empty()) {
    orvaDbgLog(TRACE, 1, L"CRenderer UserAgentString Empty, resetting");
    settings.userAgent = WideToUtf8(kDefaultUserAgent);
  }
  orvaDbgLogA(TRACE, 1, "CRenderer UserAgentString %s", settings.userAgent.c_str());
  return settings;
}

bool StopIfTimeoutFromRegistry() { return getRegistryKey(kRtmpSinkRegistryKey, L"StopIfTimeout", 1) == 1; }

bool BuildSinkSettings(const RendererSettings& settings, RTMPSinkSettings* sinkSettings, std::string* problem) {
  RtmpUrlParts parts;
  const RtmpUrlResult parsed = ParseRtmpUrl(settings.url, winbase::ToNarrow(settings.urlDelimiter), true, &parts);
  if (parsed != kRtmpUrlParsed) {
    orvaDbgLogA(ERROR, 0, "CRenderer::ConnectServer: the URL %s cannot be used (%d)",
                MaskDestination(settings.url).c_str(), static_cast<int>(parsed));
    *problem = "RTMP: " + RtmpUrlProblem(parsed) + ": " + MaskDestination(settings.url);
    return false;
  }
  RTMPSinkSettings& out = *sinkSettings;
  // Copies the base part shared with the sink. It has to come first, because the lines below
  // replace what the URL decides.
  out = settings;
  out.videoFormat = BS::TrackFormat{};
  out.audioFormat = BS::TrackFormat{};
  out.tcUrl = parts.baseUrl;
  out.host = parts.host;
  out.application = parts.application;
  out.streamName = parts.streamName;
  out.port = parts.port;
  // The flags can overlap: rtmpte sets tunnel and encrypted, rtmps only secure, plain rtmp none.
  out.tunnel = SchemeStartsWith(out.tcUrl, "rtmpt") ? 1 : 0;
  out.encrypted = SchemeStartsWith(out.tcUrl, "rtmpe") || SchemeStartsWith(out.tcUrl, "rtmpte") ? 1 : 0;
  out.secure = SchemeStartsWith(out.tcUrl, "rtmps") ? 1 : 0;
  return true;
}
