/*
 * Checks the pure rules behind a connection attempt, without a network: which port is used when
 * the host gives none, which ports are tried in turn, and what text reports a failure. The message
 * cases also pin down that stream names and URL queries appear only in masked form.
 */
#include <gtest/gtest.h>

#include "core/plugins/rtmppush/sink/connect_errors.h"
#include "core/plugins/rtmppush/sink/connect_ports.h"

namespace {

// Zero and negative ports both mean "not given" and yield 1935, 80 for a tunnel or 443 for a
// secure connection. A given port wins over the scheme: 1936 stays 1936 with a tunnel.
TEST(ConnectRulesTest, DefaultPortByScheme) {
  struct Case {
    LONG port;
    bool tunnel;
    bool secure;
    LONG chosen;
  } cases[] = {{0, false, false, 1935}, {-1, false, false, 1935}, {0, true, false, 80},
               {0, false, true, 443},   {1936, true, false, 1936}, {8080, false, false, 8080}};
  for (const Case& c : cases) EXPECT_EQ(DefaultPort(c.port, c.tunnel, c.secure), c.chosen) << c.port;
}

// The requested port comes first, and the last entry is repeated to fill four places.
TEST(ConnectRulesTest, FallbackPortLists) {
  EXPECT_EQ(FallbackPorts(1935, false), (PortList{1935, 443, 80, 80}));
  EXPECT_EQ(FallbackPorts(8080, true), (PortList{8080, 443, 1935, 1935}));
}

// Codes outside 1 to 5 give no text, even with a reason.
TEST(ConnectRulesTest, ErrorMessagesByCode) {
  const std::string url = "rtmp://127.0.0.1:1935/live";
  struct Case {
    int code;
    std::string reason;
    std::string message;
  } cases[] = {
      {0, "", ""},
      {-1, "", ""},
      {6, "why", ""},
      {1, "", "RTMP: TCP connect failed: " + url},
      {2, "", "RTMP: Streaming to server failed: " + url},
      {3, "", "RTMP: Streaming to server failed: " + url},
      {4, "", "RTMP: Authentication failed"},
      {5, "", "RTMP: Invalid application name / stream for server \"" + url + "\" / \"stre****\" "},
      // The client's reason follows the message.
      {2, "the tunnel's answer to open holds no session (HTTP status 403)",
       "RTMP: Streaming to server failed: " + url + ": the tunnel's answer to open holds no session (HTTP status 403)"},
      {5, "the server refused: NetConnection.Connect.Rejected",
       "RTMP: Invalid application name / stream for server \"" + url +
           "\" / \"stre****\": the server refused: NetConnection.Connect.Rejected"},
  };
  for (const Case& c : cases) EXPECT_EQ(ConnectErrorMessage(c.code, url, "streamkey", c.reason), c.message) << c.code;
}

// Four characters of the query survive, so "token=secret" becomes "toke****".
TEST(ConnectRulesTest, ErrorMessagesMaskTheUrlQuery) {
  EXPECT_EQ(ConnectErrorMessage(1, "rtmp://h/live?token=secret", "s", ""),
            "RTMP: TCP connect failed: rtmp://h/live?toke****");
}

}  // namespace
