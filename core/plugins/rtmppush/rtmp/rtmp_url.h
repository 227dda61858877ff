// The destination URL of the RTMP writer, scheme://host[:port]/application[/stream].
// ParseRtmpUrl takes it apart once when the writer connects; GetServerName is
// the client's reading of the base URL at every connection attempt. The scheme
// is recognised in any letter case.
#pragma once

#include <string>

inline constexpr int kRtmpDefaultPort = 1935;
inline constexpr int kRtmpsDefaultPort = 443;
inline constexpr int kRtmptDefaultPort = 80;  // the HTTP tunnel's

// The outputs of ParseRtmpUrl. The stream name keeps its value when the URL
// names none; the other fields are left as they were when the URL has no "://".
struct RtmpUrlParts {
  std::string baseUrl;  // scheme://host/application, without port and stream name
  std::string host;
  std::string application;
  std::string streamName;
  int port = kRtmpDefaultPort;
};

enum RtmpUrlResult : int {
  kRtmpUrlParsed = 0,
  kRtmpUrlNoScheme = 1,  // the URL holds no "://"
  kRtmpUrlBadPort = 2,   // the port is not a number from 1 to 65535
  kRtmpUrlUserInfo = 3,  // the URL carries "user:password@": credentials are settings of their own
};

// Splits `url`. Without a port, an rtmps URL (fifth letter 's') goes to 443,
// an rtmpt or rtmpte URL (fifth letter 't') to 80, any other to 1935. With
// `split`, the stream name is cut from the end of the application: at the
// last `delimiter` when it is one character, else at the later of the last
// '+' and the last '/'. A bad port and user information are logged (masked).
RtmpUrlResult ParseRtmpUrl(const std::string& url, const std::string& delimiter, bool split, RtmpUrlParts* parts);

// What is wrong with a URL ParseRtmpUrl refused, in words for the user.
std::string RtmpUrlProblem(RtmpUrlResult result);

// The host of an rtmp, rtmpt or rtmps URL (any letter case) and, in
// `application`, everything after the host (and after a port, which is
// skipped); the empty host when the URL is not usable (logged).
std::string GetServerName(const std::string& url, std::string* application);
