// Loopback peers for RTMPT: the RTMPT-to-RTMP bridge (rtmpt_bridge.py, run
// with python3 in a temp folder on a free port of 127.0.0.1) in front of an
// RTMP server, which refuses requests without the tunnel's Content-Type or
// with a Host header that names another port, can answer in chunks, and can
// cut its first session's HTTP connection once given bytes came through; and
// tinyproxy as the HTTP proxy, logging every request, optionally asking for
// Basic authentication.
#pragma once

#include <string>
#include <vector>

#include "support/nginx_rtmp.h"
#include "support/temp_dir.h"

namespace orvatest {

class RtmptBridge {
 public:
  // `dropAfterBytes` 0: never cut; `chunked`: every answer in chunks.
  explicit RtmptBridge(int rtmpPort, int dropAfterBytes = 0, bool chunked = false);
  // 0 when it did not start.
  int Port() const { return port_; }
  // The request lines so far ("POST /send/ID/SEQ LENGTH", "DROP ID", "REFUSED why").
  std::vector<std::string> Requests() const;

 private:
  TempDir dir_{"orva-rtmpt"};
  PeerProcess process_;
  int port_ = 0;
};

class TinyProxy {
 public:
  // With a user name, the proxy takes only requests that carry these credentials (Basic).
  explicit TinyProxy(const std::string& user = "", const std::string& password = "");
  // 0 when it did not start.
  int Port() const { return port_; }
  std::string Log() const;

 private:
  TempDir dir_{"orva-tinyproxy"};
  PeerProcess process_;
  int port_ = 0;
};

}  // namespace orvatest
