// ffmpeg's own RTMP server as a test peer, a second and stricter server
// beside nginx: `ffmpeg -listen 1 -i rtmp://127.0.0.1:PORT/APP/STREAM -c copy
// OUT.flv`, run under `timeout -k` in a temp folder. It accepts exactly one
// connection, so its readiness is read from `ss -ltn`, never probed by
// connecting; it ends by itself once the publisher has left.
#pragma once

#include <filesystem>
#include <string>

#include "support/nginx_rtmp.h"
#include "support/temp_dir.h"

namespace orvatest {

class FfmpegRtmpListener {
 public:
  // Starts listening on a free port for rtmp://127.0.0.1:PORT/application/stream,
  // killed after `limitSeconds`.
  explicit FfmpegRtmpListener(const std::string& application = "live", const std::string& stream = "test",
                              int limitSeconds = 120);
  ~FfmpegRtmpListener() { Stop(); }
  FfmpegRtmpListener(const FfmpegRtmpListener&) = delete;
  FfmpegRtmpListener& operator=(const FfmpegRtmpListener&) = delete;

  // Listening (seen by `ss -ltn`) within 10 s of the start.
  bool Started() const { return started_; }
  int Port() const { return port_; }
  // The URL to publish to: rtmp://127.0.0.1:PORT/application/stream.
  std::string Url() const { return url_; }
  std::filesystem::path Recording() const { return dir_ / "recording.flv"; }
  // Waits (at most `limitMs`) for ffmpeg to end by itself, then reaps it:
  // ffmpeg's exit status, -1 when it had to be stopped.
  int WaitForEnd(int limitMs);
  // Stops ffmpeg (SIGINT: it finishes its file) when it still runs.
  void Stop();
  // What ffmpeg printed.
  std::string Log() const;

 private:
  enum class RunStart { kListening, kPortTaken, kFailed };
  RunStart StartOnPort(int limitSeconds);

  TempDir dir_{"orva-ffmpeg-rtmp"};
  PeerProcess process_;
  int port_ = 0;
  std::string url_;
  bool started_ = false;
};

// Whether `ss -ltn` lists a listening socket on 127.0.0.1:port.
bool IsListening(int port);

}  // namespace orvatest
