// Real peers for RTMP tests: an nginx RTMP server (libnginx-mod-rtmp) that
// records what is published to it, and a loopback HTTP hook that refuses
// every request (nginx's on_publish then refuses the publish). Everything
// lives in a temp folder on 127.0.0.1 and free ports (or the port asked
// for), taken as support/loopback.h describes; each peer runs under
// `timeout -k` and is stopped by process id.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace orvatest {

// How long a peer process may live (it runs under `timeout`): far above any test.
inline constexpr int kPeerLimitSeconds = 300;

// A child process started with argv, stopped with a signal and reaped.
class PeerProcess {
 public:
  PeerProcess() = default;
  ~PeerProcess() { Stop(SIGTERM); }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Runs the command line under `timeout -k 5 <limitSeconds>`, with the
  // NAME=VALUE `environment` added to the child's alone; false when it could not start.
  bool Start(const std::string& commandLine, int limitSeconds, const std::vector<std::string>& environment = {});
  // Sends `signal`, waits up to 10 s for the end, then kills it. The exit status, -1 when killed.
  int Stop(int signal);
  bool Running() const { return pid_ > 0; }
  // True once the child has ended by itself (it is reaped then) or was never started.
  bool Ended();

 private:
  pid_t pid_ = -1;
  int exitStatus_ = -1;
};

// Waits until `ready` holds, or the peer ended (a peer that failed to start
// is given up at once), within the tests' long bound: a peer on a loaded
// machine may take long to start, and the bound only ends a failing test.
bool WaitForPeer(PeerProcess& process, const std::function<bool()>& ready);

// The port a peer wrote into `file` once it listened (written whole by a
// rename), or 0 while there is none.
int ReadPortFile(const std::filesystem::path& file);

// True when something accepts connections on the loopback port.
bool Accepting(int port);

// An HTTP server on 127.0.0.1 that answers every request with 403.
class RefusingHttpHook {
 public:
  RefusingHttpHook();
  // 0 when it did not start.
  int Port() const { return port_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/refuse"; }

 private:
  TempDir dir_{"orva-http-hook"};
  PeerProcess process_;
  int port_ = 0;
};

struct NginxRtmpOptions {
  std::string application = "live";
  // An on_publish hook URL; empty for none.
  std::string onPublishUrl;
  // The port to listen on; 0 for a free one.
  int port = 0;
  // A stream published again (a restart) goes on in its recording, without a
  // gap in its times, instead of starting the file afresh.
  bool appendRecordings = false;
};

// nginx with `live on; record all;` on 127.0.0.1:Port(), started by the
// constructor. It can be stopped and started again on the same port (a
// server that goes away and comes back); every run records into a folder of
// its own. nginx cannot bind port 0: a free port is picked, and when another
// process takes it before nginx binds it (its error log says so), nginx
// starts again on another one; a restart waits for its old port instead.
class NginxRtmpServer {
 public:
  explicit NginxRtmpServer(NginxRtmpOptions options = {});
  ~NginxRtmpServer() { Stop(); }
  NginxRtmpServer(const NginxRtmpServer&) = delete;
  NginxRtmpServer& operator=(const NginxRtmpServer&) = delete;

  // Starts the next run after Stop or Kill; answers Started().
  bool Start();
  // Listening on its port (checked at start).
  bool Started() const { return started_; }
  int Port() const { return port_; }
  std::string Url() const;  // rtmp://127.0.0.1:PORT/APPLICATION
  // The FLV nginx recorded for a stream in a run (1 is the first; 0 the latest).
  std::filesystem::path Recording(const std::string& streamName, int run = 0) const;
  // Gracefully (SIGQUIT), so recordings are complete.
  void Stop();
  // Fast (SIGTERM): connections are cut at once, as when a server fails.
  void Kill();
  std::string ErrorLog() const;

 private:
  enum class RunStart { kListening, kPortTaken, kFailed };
  // Starts nginx on port_, recording into `records`, and waits until it listens or fails.
  RunStart StartOnPort(const std::filesystem::path& records);
  void StopWith(int signal);

  TempDir dir_{"orva-nginx"};
  NginxRtmpOptions options_;
  PeerProcess process_;
  int port_ = 0;
  int runs_ = 0;
  bool started_ = false;
};

}  // namespace orvatest
