// An RTMP output that fails at start beside a file output, through castctl:
// servers that refuse, stay silent, answer garbage or HTTP, or have no such
// application. The host hears of each at once with the writer's reason,
// castctl ends the run and fails unless told to keep going, and then the
// file records the whole run without the stream.
//
// Threads: each answering server accepts and answers on a thread of its
// own; the castctl runs of the table go at once, each on a helper thread.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include "castctl_run.h"
#include "engine_fixture.h"
#include "recording_probe.h"
#include "support/loopback.h"
#include "support/nginx_rtmp.h"
#include "support/temp_dir.h"

namespace enginetest {
namespace {

// A TCP server on 127.0.0.1 that reads what a client sends first and writes
// `reply` back, or nothing at all when there is none (a silent server: the
// system takes the connection and nobody answers).
class AnsweringServer {
 public:
  explicit AnsweringServer(std::optional<std::string> reply) : listener_(4) {
    if (!reply) return;  // never accepted: the backlog holds the connections
    thread_ = std::thread([this, reply = *reply] {
      while (orvatest::WaitReadable(listener_.Fd(), stopping_, orvatest::kNoTimeout)) {
        const int client = accept(listener_.Fd(), nullptr, nullptr);
        if (client < 0) continue;
        char request[4096];
        if (orvatest::WaitReadable(client, stopping_, orvatest::kNoTimeout)) {
          [[maybe_unused]] const ssize_t got = recv(client, request, sizeof(request), 0);
          [[maybe_unused]] const ssize_t sent = send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
        shutdown(client, SHUT_RDWR);
        close(client);
      }
    });
  }
  ~AnsweringServer() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int Port() const { return listener_.Port(); }

 private:
  orvatest::LoopbackListener listener_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

class CastctlFailureTest : public EngineTest {
 protected:
  std::string Steps(const std::string& rtmp, const std::filesystem::path& file) const {
    return "--put DestinationURL=" + rtmp + "+key --put DestinationURL2=" + file.string() +
           " --put VideoFrameRate=15 --broadcast ";
  }
  orvatest::TempDir dir_{"orva-castctl-failure"};
};

TEST_F(CastctlFailureTest, AStreamThatFailsAtStartIsReportedAndEndsTheRun) {
  orvatest::NginxRtmpServer nginx;
  ASSERT_TRUE(nginx.Started()) << nginx.ErrorLog();
  orvatest::RefusingPort closed;
  AnsweringServer silent(std::nullopt);
  AnsweringServer garbage(std::string(1, '\x07') + std::string(3072, '\xab'));
  AnsweringServer http("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  const auto local = [](int port) { return "rtmp://127.0.0.1:" + std::to_string(port) + "/live"; };
  const struct {
    const char* server;
    std::string url;
    std::string reason;  // how the writer tells it
  } cases[] = {
      {"closed port", local(closed.Port()),
       "the TCP connect to 127.0.0.1:" + std::to_string(closed.Port()) + " failed"},
      {"silent server", local(silent.Port()), "the server sent no handshake (S0) within 10000 ms"},
      {"garbage", local(garbage.Port()), "AMF3::Protocol version 7"},
      {"HTTP server", local(http.Port()), "AMF3::Protocol version 72"},
      {"no such application", nginx.Url().substr(0, nginx.Url().rfind('/')) + "/nosuchapp",
       "the server closed the connection after connect"},
  };
  std::vector<std::future<CastctlOutcome>> runs;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string steps = Steps(cases[i].url, dir_.path() / ("file" + std::to_string(i) + ".mp4")) + "30";
    runs.push_back(std::async(std::launch::async, [steps] { return RunCastctl(steps, 30); }));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].server);
    const CastctlOutcome run = runs[i].get();
    EXPECT_EQ(run.status, 1) << run.output;
    const std::string failed = "\"connectionStatus\" : \"failed\", \"error\" : \"RTMP: Unable to connect to server - ";
    const std::size_t event = run.output.find(failed);
    EXPECT_NE(event, std::string::npos) << run.output;
    if (event != std::string::npos) {
      EXPECT_NE(run.output.find(cases[i].reason, event), std::string::npos) << run.output;
    }
    EXPECT_NE(run.output.find("castctl: an output failed: stopping"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("last error 0x80040411 RTMP: Unable to connect to server - "), std::string::npos)
        << run.output;
  }
  nginx.Stop();
}

TEST_F(CastctlFailureTest, ToldToKeepGoingTheFileRecordsTheWholeRun) {
  orvatest::RefusingPort closed;
  const std::filesystem::path file = dir_.path() / "kept.mp4";
  const CastctlOutcome run =
      RunCastctl(Steps("rtmp://127.0.0.1:" + std::to_string(closed.Port()) + "/live", file) + "2 --keep-going", 2);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("\"connectionStatus\" : \"failed\""), std::string::npos) << run.output;
  EXPECT_GE(PacketSpan(file, "v:0").Length(), 2 - 2.0 / 15);
  EXPECT_GE(PacketSpan(file, "a:0").Length(), 2 - 2.0 / 15);
}

}  // namespace
}  // namespace enginetest
