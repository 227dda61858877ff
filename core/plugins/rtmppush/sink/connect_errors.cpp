/*
 * Builds the text for a failed connect: Message picks a sentence by code, masking the URL and
 * stream name it quotes, and ConnectErrorMessage joins the reason to it.
 */
#include "core/plugins/rtmppush/sink/connect_errors.h"

#include "common/log_mask.h"

namespace {

std::string Message(int code, const std::string& tcUrl, const std::string& streamName) {
  const std::string url = MaskUrl(tcUrl);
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

}  // namespace

std::string ConnectErrorMessage(int code, const std::string& tcUrl, const std::string& streamName,
                                const std::string& reason) {
  const std::string message = Message(code, tcUrl, streamName);
  // A code without a message stays empty even with a reason, and without a reason the text of code
  // 5 keeps its trailing blank.
  if (message.empty() || reason.empty()) return message;
  // Without its trailing blank: the reason follows.
  return message.substr(0, message.find_last_not_of(' ') + 1) + ": " + reason;
}
