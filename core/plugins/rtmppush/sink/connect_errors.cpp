#include "core/plugins/rtmppush/sink/connect_errors.h"

#include "common/log_mask.h"

std::string ConnectErrorMessage(int code, const std::string& tcUrl, const std::string& streamName) {
  const std::string url = MaskUrlQuery(tcUrl);
  switch (code) {
    case 1:
      return "RTMP: TCP connect failed: " + url;
    case 2:
    case 3:
      return "RTMP: Streaming to server failed: " + url;
    case 4:
      return "RTMP: Authentication failed";
    case 5:
      return "RTMP: Invalid application name / stream for server \"" + url + "\" / \"" + MaskSecret(streamName) +
             "\" ";
    default:
      return {};
  }
}
