#include "support/xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "support/wait_until.h"

namespace orvatest {
namespace {

// Reads the display number Xvfb writes once it takes connections; empty when
// it ended first or the bound passed.
std::string ReadDisplayNumber(int fd) {
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + kEventually;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char c = 0;
    if (read(fd, &c, 1) != 1) return {};
    if (c == '\n') return number;
    number.push_back(c);
  }
  return {};
}

}  // namespace

XvfbDisplay::XvfbDisplay(int width, int height) {
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    why_ = "pipe failed";
    return;
  }
  // Everything the child needs is made before the fork: it only execs.
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const std::string fd = std::to_string(pipeEnds[1]);
  const char* arguments[] = {"Xvfb",     "-displayfd", fd.c_str(), "-nolisten",    "tcp",
                             "-noreset", "-screen",    "0",        screen.c_str(), nullptr};
  pid_ = fork();
  if (pid_ == 0) {
    fcntl(pipeEnds[1], F_SETFD, 0);  // the write end goes to Xvfb
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, STDERR_FILENO);
    execvp("Xvfb", const_cast<char* const*>(arguments));
    _exit(127);
  }
  close(pipeEnds[1]);
  if (pid_ < 0) {
    close(pipeEnds[0]);
    why_ = "fork failed";
    return;
  }
  const std::string number = ReadDisplayNumber(pipeEnds[0]);
  close(pipeEnds[0]);
  if (number.empty()) {
    why_ = "Xvfb did not start (is it installed?)";
    return;
  }
  name_ = ":" + number;
}

XvfbDisplay::~XvfbDisplay() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const bool ended = WaitUntil([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; });
  if (!ended) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

}  // namespace orvatest
