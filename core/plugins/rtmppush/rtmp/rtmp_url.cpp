/*
 * Takes destination URLs apart by plain text search, with nothing percent-decoded. ParseRtmpUrl
 * refuses credentials, then a bad port, and fills the host, application and base URL after both
 * checks have passed. RtmpUrlProblem puts its result into words. GetServerName is a separate
 * reading that tolerates a port and backslashes and reports failure by an empty host.
 */
#include "core/plugins/rtmppush/rtmp/rtmp_url.h"

#include <algorithm>
#include <cctype>

#include "common/debuglog.h"
#include "common/log_mask.h"
#include "core/plugins/rtmppush/rtmp/url_text.h"

namespace {

constexpr std::size_t kSchemePrefixLength = 4;  // "rtmp"

// The port number of `text`, or 0 when it is not 1 to 65535 written in decimal digits.
int ParsePort(const std::string& text) {
  // Five digits at most keep std::stoi within int, so it cannot throw; 99999 still gets through
  // here and fails the kMaxPort test.
  if (text.empty() || text.size() > 5) return 0;
  // Also refuses the signs and leading blanks that std::stoi would accept.
  if (!std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    return 0;
  }
  const int port = std::stoi(text);
  return port <= kMaxPort ? port : 0;
}

// Where the stream name begins: the split character's position, or npos.
std::size_t StreamSplitPoint(const std::string& application, const std::string& delimiter) {
  if (delimiter.size() == 1) return application.rfind(delimiter[0]);
  const std::size_t plus = application.rfind('+');
  const std::size_t slash = application.rfind('/');
  // npos is the largest size_t, so it has to be ruled out before std::max. In "live/a+b" the slash
  // is at 4 and the plus at 6, which gives "live/a" and the stream "b".
  if (plus == std::string::npos) return slash;
  if (slash == std::string::npos) return plus;
  return std::max(plus, slash);
}

// The port of a URL that names none, by the scheme's fifth letter.
int DefaultPortOf(const std::string& url) {
  const char letter = url.size() > 4 ? static_cast<char>(std::tolower(static_cast<unsigned char>(url[4]))) : '\0';
  if (letter == 's') return kRtmpsDefaultPort;
  return letter == 't' ? kRtmptDefaultPort : kRtmpDefaultPort;
}

}  // namespace

RtmpUrlResult ParseRtmpUrl(const std::string& url, const std::string& delimiter, bool split, RtmpUrlParts* parts) {
  parts->port = DefaultPortOf(url);
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) return kRtmpUrlNoScheme;

  const std::string scheme = url.substr(0, schemeEnd);
  const std::string rest = url.substr(schemeEnd + 3);
  const std::size_t slash = rest.find('/');
  std::string host = slash == std::string::npos ? rest : rest.substr(0, slash);
  std::string application = slash == std::string::npos ? rest : rest.substr(slash + 1);
  // Has to come before the port step: in "user:password@host" the first colon precedes the
  // password, which would be taken for a port and logged in clear. An '@' after the first slash is
  // allowed.
  if (host.find('@') != std::string::npos) {
    orvaDbgLogA(ERROR, 0,
                "ParseRtmpUrl: Error: the URL %s carries a user name and password; set them as the "
                "writer's user name and password instead",
                MaskDestination(url).c_str());
    return kRtmpUrlUserInfo;
  }

  const std::size_t colon = host.find(':');
  if (colon != std::string::npos) {
    const std::string portText = host.substr(colon + 1);
    const int port = ParsePort(portText);
    if (port == 0) {
      orvaDbgLogA(ERROR, 0, "ParseRtmpUrl: Error: the port '%s' of host %s is not a number from 1 to 65535",
                  portText.c_str(), host.substr(0, colon).c_str());
      return kRtmpUrlBadPort;
    }
    parts->port = port;
    host.resize(colon);
  }

  if (split) {
    const std::size_t point = StreamSplitPoint(application, delimiter);
    if (point != std::string::npos) {
      parts->streamName = application.substr(point + 1);
      application.resize(point);
    }
  }
  parts->host = host;
  parts->application = application;
  parts->baseUrl = scheme + "://" + host + "/" + application;
  return kRtmpUrlParsed;
}

std::string RtmpUrlProblem(RtmpUrlResult result) {
  switch (result) {
    case kRtmpUrlNoScheme: return "the URL names no scheme (rtmp://host/application/stream)";
    case kRtmpUrlBadPort: return "the URL's port is not a number from 1 to 65535";
    case kRtmpUrlUserInfo:
      return "the URL carries a user name and password; set them as the writer's user name and password instead";
    default: return {};
  }
}

std::string GetServerName(const std::string& url, std::string* application) {
  if (url.size() <= 6) {
    orvaDbgLog(TRACE, 0, L"CRTMPClient::GetServerName: Url too short - length: %d", static_cast<int>(url.size()));
    return {};
  }
  if (!StartsWithNoCase(url, "rtmp")) {
    orvaDbgLogA(TRACE, 0, "CRTMPClient::GetServerName: Url does not contain 'rtmp' - %s", MaskUrl(url).c_str());
    return {};
  }
  // rtmp, or one or two letters more (rtmpt, rtmps, rtmpte).
  std::size_t schemeEnd = kSchemePrefixLength;
  // The length tests here and above keep schemeEnd inside the URL, where compare would otherwise
  // throw.
  if (url.size() > 7 && url[5] == ':') {
    schemeEnd = 5;
  } else if (url.size() > 8 && url[6] == ':') {
    schemeEnd = 6;
  }
  if (url.compare(schemeEnd, 3, "://") != 0) return {};

  const std::size_t hostStart = schemeEnd + 3;
  std::size_t hostEnd = url.find_first_of("\\/:", hostStart);
  if (hostEnd == std::string::npos) hostEnd = url.size();
  std::size_t applicationStart = std::min(hostEnd + 1, url.size());
  // A port left in the URL is not part of the application name.
  if (hostEnd < url.size() && url[hostEnd] == ':') {
    const std::size_t portEnd = url.find_first_of("\\/", applicationStart);
    applicationStart = portEnd == std::string::npos ? url.size() : portEnd + 1;
  }
  *application = url.substr(applicationStart);
  return url.substr(hostStart, hostEnd - hostStart);
}
