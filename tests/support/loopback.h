// Loopback sockets for tests that run their own peers: the 127.0.0.1 address,
// a listener on a free port, a port that refuses connections, and waiting for
// a socket to become readable while a test server runs. Only 127.0.0.1 is
// ever used.
//
// Ports: tests run in parallel with other tests, so a port number is never
// picked first and bound later, as another process may take it in between.
// A server binds port 0 and reports the port it got (LoopbackListener); a
// port that must refuse connections stays bound, without listening, for as
// long as it is used (RefusingPort); a peer that cannot bind port 0 itself
// (nginx, ffmpeg's listener) starts again on another port when its port was
// taken (PortCandidate), and a peer
// that binds its old port again after a restart retries until the port is
// free (NginxRtmpServer).
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <vector>

namespace orvatest {

// WaitReadable without a time limit: it waits until the server stops.
constexpr int kNoTimeout = -1;

// The IPv4 address 127.0.0.1:port.
sockaddr_in LoopbackAddress(int port);
// The local port a socket is bound to.
int BoundPort(int fd);
// Polls every 50 ms until the socket is readable (true), `stopping` turns
// true or `timeoutMs` has passed (false).
bool WaitReadable(int fd, const std::atomic<bool>& stopping, int timeoutMs);

// A TCP socket listening on 127.0.0.1 on a free port, closed on destruction.
class LoopbackListener {
 public:
  // Throws std::runtime_error when the socket cannot be set up.
  explicit LoopbackListener(int backlog);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int Fd() const { return fd_; }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A loopback listener that never accepts, its accept queue full: the system
// leaves every further connection request unanswered, so a connect to Port()
// lasts until its time-out.
class FullBacklogListener {
 public:
  FullBacklogListener();
  ~FullBacklogListener();
  FullBacklogListener(const FullBacklogListener&) = delete;
  FullBacklogListener& operator=(const FullBacklogListener&) = delete;

  int Port() const { return listener_.Port(); }

 private:
  LoopbackListener listener_{0};
  std::vector<int> fillers_;
};

// A TCP port on 127.0.0.1 that refuses every connection: a socket is bound
// to it and never listens, so no other socket can take the port meanwhile.
// A port nothing was bound to a moment ago. Anyone may take it right after:
// only for a peer that cannot bind port 0 itself and starts again on another
// candidate when it finds its port taken.
int PortCandidate();

class RefusingPort {
 public:
  // Throws std::runtime_error when the socket cannot be set up.
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace orvatest
