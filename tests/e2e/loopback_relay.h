// A TCP relay on 127.0.0.1 in front of a test server: it forwards every
// connection to the server's port, optionally throttling what the client
// sends to a byte rate below the stream's bitrate. Stopping it closes its
// port and every relayed connection, as a server that goes away does; a new
// relay can take the same port again.
#pragma once

#include "support/nginx_rtmp.h"
#include "support/temp_dir.h"

namespace e2e {

class LoopbackRelay {
 public:
  // `listenPort` 0 takes a free port; `bytesPerSecond` 0 relays unthrottled.
  LoopbackRelay(int targetPort, int bytesPerSecond, int listenPort = 0);
  // 0 when it did not start.
  int Port() const { return port_; }
  // SIGTERM reaches the relay through `timeout`, which SIGKILL would not.
  void Stop() { process_.Stop(SIGTERM); }

 private:
  orvatest::TempDir dir_{"orva-relay"};
  orvatest::PeerProcess process_;
  int port_ = 0;
};

}  // namespace e2e
