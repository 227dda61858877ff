// A loopback RTMP server that lets a client publish only after the "adobe"
// or "llnw" challenge-response authentication (auth_rtmp_server.py, run with
// python3 in a temp folder on a free port of 127.0.0.1). The password is
// handed over in the environment, never on a command line or in a log. Its
// event log tells what each connection did (see the script).
#pragma once

#include <string>
#include <vector>

#include "support/nginx_rtmp.h"
#include "support/temp_dir.h"

namespace orvatest {

class AuthRtmpServer {
 public:
  // `opaque` (adobe): "same" (the challenge), "distinct" or "none", as the script takes it.
  AuthRtmpServer(const std::string& scheme, const std::string& user, const std::string& password,
                 const std::string& opaque = "same");
  // 0 when it did not start.
  int Port() const { return port_; }
  // rtmp://127.0.0.1:PORT/live
  std::string Url() const;
  // The event log's lines so far.
  std::vector<std::string> Events() const;
  // The values after "challenge " in the event log: the client challenges or cnonces, in order.
  std::vector<std::string> ClientChallenges() const;
  std::filesystem::path EventLog() const { return dir_ / "events"; }

 private:
  TempDir dir_{"orva-auth-rtmp"};
  PeerProcess process_;
  int port_ = 0;
};

}  // namespace orvatest
