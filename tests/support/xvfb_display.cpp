// Threads: the test's thread starts and stops the server; nothing else.
#include "support/xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "support/wait_until.h"

extern char** environ;

namespace orvatest {
namespace {

// Reads the display number Xvfb writes once it takes connections; empty when
// it ended first or the bound passed.
std::string ReadDisplayNumber(int fd) {
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + kEventually;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    // A quiet second or an interrupted poll only leads back to the deadline check, so the bound
    // can be overrun by about a second.
    if (poll(&ready, 1, 1000) <= 0) continue;
    char c = 0;
    if (read(fd, &c, 1) != 1) break;  // the server ended
    // Only a whole line counts: a 1 without its newline could be the start of 12, so digits cut
    // short are dropped.
    if (c == '\n') return number;
    number += c;
  }
  return "";
}

}  // namespace

XvfbDisplay::XvfbDisplay(int width, int height) {
  int pipeFds[2];
  // O_CLOEXEC keeps both pipe ends out of the server; the dup2 onto descriptor 3 below makes the
  // one copy it inherits, matching -displayfd 3.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    why_ = "pipe failed";
    return;
  }
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // -noreset: the server keeps running when its last client goes.
  const char* argv[] = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", screen.c_str(),
                        nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const std::string log = (dir_ / "xvfb.log").string();
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int failed = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // If the parent kept the write end open, read would see no end of file when the server dies, and
  // the wait would last the whole bound.
  close(pipeFds[1]);
  if (failed) {
    pid_ = -1;
    close(pipeFds[0]);
    why_ = "Xvfb could not be started (is it installed?)";
    return;
  }
  const std::string number = ReadDisplayNumber(pipeFds[0]);
  close(pipeFds[0]);
  // pid_ stays set on this path: the empty name makes Started() false, while the destructor still
  // ends and reaps the process.
  if (number.empty()) {
    why_ = "Xvfb did not start: " + ReadFileText(log);
    return;
  }
  name_ = ":" + number;
}

XvfbDisplay::~XvfbDisplay() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // waitpid gives 0 while the server runs and its pid once it is reaped. The log's folder, a
    // member, goes only after this body.
    if (!WaitUntil([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; })) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Newest first, so a variable set twice ends at the value it had before the first change.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      unsetenv(it->first.c_str());
    }
  }
}

void XvfbDisplay::SetVariable(const char* name, const std::string& value) {
  const char* old = std::getenv(name);
  // Copied before setenv, which may invalidate the pointer getenv returned. nullopt marks a
  // variable that was not set, so that it is removed later rather than left empty.
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  setenv(name, value.c_str(), 1);
}

void XvfbDisplay::UseForGtk() {
  const auto home = dir_ / "home";
  const auto runtime = dir_ / "runtime";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(runtime);
  // Set explicitly because the mode create_directories gives depends on the umask, and a runtime
  // folder must be its owner's alone.
  chmod(runtime.c_str(), 0700);
  SetVariable("DISPLAY", name_);
  SetVariable("HOME", home.string());
  SetVariable("XDG_RUNTIME_DIR", runtime.string());
  SetVariable("NO_AT_BRIDGE", "1");
  SetVariable("GTK_THEME", "Adwaita");
  SetVariable("GDK_BACKEND", "x11");
  SetVariable("GDK_SCALE", "1");
}

std::optional<RgbImage> XvfbDisplay::Capture(int x, int y, int width, int height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  const auto shot = dir_ / "shot.png";
  const auto raw = dir_ / "shot.rgb";
  // For 100 x 50 pixels at (10, 20) this is 100x50+10+20.
  const std::string area =
      std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y);
  if (RunCommand("import -display " + name_ + " -window root -crop " + area + " +repage " + shot.string()) != 0) {
    return std::nullopt;
  }
  if (RunCommand("convert " + shot.string() + " -depth 8 rgb:" + raw.string()) != 0) return std::nullopt;
  RgbImage image{width, height, {}};
  const std::string bytes = ReadFileText(raw);
  // Raw RGB has no header, so the byte count is the only check of the size: 100 x 50 pixels need
  // 15000 bytes, and an area cut off at the screen's edge comes up short.
  if (bytes.size() != static_cast<size_t>(width) * height * 3) return std::nullopt;
  image.rgb.assign(bytes.begin(), bytes.end());
  return image;
}

int XvfbDisplay::Xdotool(const std::string& arguments) {
  // DISPLAY is set for this one command, so it works without UseForGtk.
  return RunCommand("DISPLAY=" + name_ + " xdotool " + arguments);
}

std::string XvfbDisplay::XdotoolOutput(const std::string& arguments) {
  return RunCommandOutput("DISPLAY=" + name_ + " xdotool " + arguments);
}

}  // namespace orvatest
