/*
 * Runs nginx and a small Python HTTP server as child processes for RTMP tests, and polls to learn
 * when they are ready. PeerProcess forks a shell that turns into `timeout`, and keeps the child's
 * pid until a waitpid has reaped it. NginxRtmpServer::Start makes a recording folder for the run
 * and picks a port; StartOnPort writes a configuration for both, launches nginx and reads its
 * error log to tell a taken port from a running server. Start tries again only while the port is
 * taken. Stop and Kill share one path and differ in the signal.
 */
#include "support/nginx_rtmp.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/loopback.h"
#include "support/wait_until.h"

namespace orvatest {

namespace {

constexpr int kStepMs = 20;
constexpr int kStopWaitMs = 10000;
// Starts on a port another process took meanwhile: on a new port, or on the
// old one (a restart) after a pause, so 40 tries wait up to 10 s for it.
constexpr int kStartAttempts = 40;
constexpr int kPortTakenPauseMs = 250;

void Sleep(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// The script binds port 0, so the system picks a free port. The socket already listens when the
// HTTPServer constructor returns, so a client may connect as soon as the port file is there, even
// before serve_forever runs.
constexpr const char* kRefusingHookScript = R"(import http.server, sys
class Refuse(http.server.BaseHTTPRequestHandler):
    def answer(self):
        self.send_response(403)
        self.send_header("Content-Length", "0")
        self.end_headers()
    do_GET = answer
    do_POST = answer
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Refuse)
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
import os
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
server.serve_forever()
)";

}  // namespace

bool PeerProcess::Start(const std::string& commandLine, int limitSeconds, const std::vector<std::string>& environment) {
  // `exec` makes the shell replace itself, so pid_ is the pid of timeout, which passes the signals
  // of Stop on to the command.
  const std::string wrapped = "exec timeout -k 5 " + std::to_string(limitSeconds) + " " + commandLine;
  std::vector<std::string> variables = environment;  // copied before the fork: the child only reads
  pid_ = fork();
  if (pid_ == 0) {
    // putenv keeps the pointer and not a copy, so the strings must live until execl. They belong
    // to the child's copy of the memory; the parent's environment does not change.
    for (std::string& variable : variables) putenv(variable.data());
    execl("/bin/sh", "sh", "-c", wrapped.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers and the buffered output
    // inherited from the test program, which would otherwise run and be written twice.
    _exit(127);
  }
  // True says only that the fork worked: a command that cannot run shows up later, as a child that
  // has ended.
  return pid_ > 0;
}

int PeerProcess::Stop(int signal) {
  // Without this check kill would get pid -1, which means every process the caller may signal.
  if (pid_ <= 0) return exitStatus_;
  kill(pid_, signal);
  for (int waited = 0; waited < kStopWaitMs; waited += kStepMs) {
    // Ended() reaps the child and stores its status. Steps of 20 ms give 500 polls before the
    // SIGKILL below.
    if (Ended()) return exitStatus_;
    Sleep(kStepMs);
  }
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  // A reaped pid may be given to another process, so it is forgotten and a second Stop signals
  // nothing.
  pid_ = -1;
  exitStatus_ = -1;
  return -1;
}

bool PeerProcess::Ended() {
  if (pid_ <= 0) return true;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  pid_ = -1;
  exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

bool WaitForPeer(PeerProcess& process, const std::function<bool()>& ready) {
  // `ready` is asked again because the wait also ends when the process does. It is called many
  // times, so it must be repeatable.
  return WaitUntil([&] { return ready() || process.Ended(); }) && ready();
}

int ReadPortFile(const std::filesystem::path& file) {
  std::ifstream text(file);
  int port = 0;
  return text >> port ? port : 0;
}

bool Accepting(int port) {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = LoopbackAddress(port);
  const bool accepted = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(probe);
  return accepted;
}

RefusingHttpHook::RefusingHttpHook() {
  const std::filesystem::path script = dir_ / "refuse.py";
  const std::filesystem::path portFile = dir_ / "port";
  std::ofstream(script) << kRefusingHookScript;
  if (!process_.Start("python3 " + script.string() + " " + portFile.string(), kPeerLimitSeconds)) return;
  // The condition itself stores the port, so port_ stays 0 when the script ends without writing
  // its file.
  WaitForPeer(process_, [&] { return (port_ = ReadPortFile(portFile)) != 0; });
}

// options_ is declared before port_ in the class, so it is already filled when port_ reads it; the
// order of the members matters here.
NginxRtmpServer::NginxRtmpServer(NginxRtmpOptions options) : options_(std::move(options)), port_(options_.port) {
  // The worker runs as nobody when nginx is started as root: it must reach the folder and write the recordings.
  std::filesystem::permissions(dir_.path(), std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
  Start();
}

bool NginxRtmpServer::Start() {
  if (process_.Running()) return started_;
  ++runs_;
  const std::filesystem::path records = Recording("", runs_).parent_path();
  std::filesystem::create_directory(records);
  // This replaces the mode, so it is 01777 whatever the umask removed when the folder was created.
  std::filesystem::permissions(records, std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
  // A port given or used before is the one clients know: it is waited for.
  const bool keepPort = port_ != 0;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    if (!keepPort) port_ = PortCandidate();
    const RunStart result = StartOnPort(records);
    if (result != RunStart::kPortTaken) {
      started_ = result == RunStart::kListening;
      return started_;
    }
    // The child must be reaped before the next attempt, since PeerProcess::Start overwrites pid_.
    process_.Stop(SIGTERM);
    if (keepPort) Sleep(kPortTakenPauseMs);
  }
  return false;
}

NginxRtmpServer::RunStart NginxRtmpServer::StartOnPort(const std::filesystem::path& records) {
  const std::string dir = dir_.path().string();
  const std::string conf = dir + "/nginx" + std::to_string(runs_) + ".conf";
  // `daemon off` keeps nginx in the foreground; as a daemon it would leave its parent, and Ended()
  // would soon be true. The temporary stream closes at the end of this statement, so the file is
  // complete before nginx reads it.
  std::ofstream(conf) << "daemon off;\n"
                      << "worker_processes 1;\n"
                      << "pid " << dir << "/nginx.pid;\n"
                      << "error_log " << dir << "/error.log info;\n"
                      << "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
                      << "events { worker_connections 64; }\n"
                      << "rtmp { server { listen 127.0.0.1:" << port_ << ";\n"
                      << "  application " << options_.application << " { live on; record all; record_path "
                      << records.string() << ";" << (options_.appendRecordings ? " record_append on;" : "") << "\n"
                      << (options_.onPublishUrl.empty() ? "" : "    on_publish " + options_.onPublishUrl + ";\n")
                      << "  } } }\n";
  // All runs append to one error.log. Without this offset, the "start worker process" of an
  // earlier run would count for this one.
  const std::size_t logStart = ErrorLog().size();
  if (!process_.Start("nginx -p " + dir + " -c " + conf + " -e " + dir + "/error.log", kPeerLimitSeconds)) {
    return RunStart::kFailed;
  }
  // The master opens its listening socket before it starts the worker; a
  // port taken by someone else is reported at once (nginx would retry it).
  const std::string bindFailed = "bind() to 127.0.0.1:" + std::to_string(port_) + " failed (98:";
  RunStart result = RunStart::kFailed;
  WaitForPeer(process_, [&] {
    const std::string log = ErrorLog().substr(logStart);
    if (log.find(bindFailed) != std::string::npos) result = RunStart::kPortTaken;
    return result == RunStart::kPortTaken || log.find("start worker process") != std::string::npos;
  });
  if (result == RunStart::kPortTaken) return result;
  // The result of the first wait is not needed: when nginx has ended, this wait ends at once too,
  // with kFailed if nothing accepts on the port.
  return WaitForPeer(process_, [&] { return Accepting(port_); }) ? RunStart::kListening : RunStart::kFailed;
}

std::string NginxRtmpServer::Url() const {
  return "rtmp://127.0.0.1:" + std::to_string(port_) + "/" + options_.application;
}

std::filesystem::path NginxRtmpServer::Recording(const std::string& streamName, int run) const {
  // After two starts, Recording("a") is rec2/a.flv and Recording("a", 1) is rec1/a.flv.
  return dir_ / ("rec" + std::to_string(run != 0 ? run : runs_)) / (streamName + ".flv");
}

void NginxRtmpServer::Stop() { StopWith(SIGQUIT); }

void NginxRtmpServer::Kill() { StopWith(SIGTERM); }

void NginxRtmpServer::StopWith(int signal) {
  process_.Stop(signal);
  started_ = false;
}

std::string NginxRtmpServer::ErrorLog() const { return ReadFileText(dir_ / "error.log"); }

}  // namespace orvatest
