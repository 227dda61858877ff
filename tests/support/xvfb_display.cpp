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
#include <fstream>

#include "support/wait_until.h"

extern char** environ;

namespace orvatest {
namespace {

// Reads the display number Xvfb writes once it accepts clients.
std::string ReadDisplayNumber(int fd) {
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + kEventually;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 1000) <= 0) continue;
    char c = 0;
    if (read(fd, &c, 1) != 1) break;  // the server ended
    if (c == '\n') return number;
    number += c;
  }
  return "";
}

void SetEnv(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

}  // namespace

XvfbDisplay::XvfbDisplay() {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
  const std::string fd = "3";
  const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const std::string log = (dir_ / "xvfb.log").string();
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int failed = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (failed) {
    pid_ = -1;
    close(pipeFds[0]);
    return;
  }
  const std::string number = ReadDisplayNumber(pipeFds[0]);
  close(pipeFds[0]);
  if (number.empty()) return;
  name_ = ":" + number;
  if (const char* display = std::getenv("DISPLAY")) savedDisplay_ = display;
  const auto home = dir_ / "home";
  const auto runtime = dir_ / "runtime";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(runtime);
  chmod(runtime.c_str(), 0700);
  SetEnv("DISPLAY", name_);
  SetEnv("HOME", home.string());
  SetEnv("XDG_RUNTIME_DIR", runtime.string());
  SetEnv("NO_AT_BRIDGE", "1");
  SetEnv("GTK_THEME", "Adwaita");
  SetEnv("GDK_BACKEND", "x11");
  SetEnv("GDK_SCALE", "1");
}

XvfbDisplay::~XvfbDisplay() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (savedDisplay_) {
    SetEnv("DISPLAY", *savedDisplay_);
  } else {
    unsetenv("DISPLAY");
  }
}

std::optional<RgbImage> XvfbDisplay::Capture(int x, int y, int width, int height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  const auto shot = dir_ / "shot.png";
  const auto raw = dir_ / "shot.rgb";
  const std::string area =
      std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y);
  if (RunCommand("import -display " + name_ + " -window root -crop " + area + " +repage " + shot.string()) != 0) {
    return std::nullopt;
  }
  if (RunCommand("convert " + shot.string() + " -depth 8 rgb:" + raw.string()) != 0) return std::nullopt;
  RgbImage image{width, height, {}};
  const std::string bytes = ReadFileText(raw);
  if (bytes.size() != static_cast<size_t>(width) * height * 3) return std::nullopt;
  image.rgb.assign(bytes.begin(), bytes.end());
  return image;
}

int XvfbDisplay::Xdotool(const std::string& arguments) {
  return RunCommand("DISPLAY=" + name_ + " xdotool " + arguments);
}

std::string XvfbDisplay::XdotoolOutput(const std::string& arguments) {
  return RunCommandOutput("DISPLAY=" + name_ + " xdotool " + arguments);
}

}  // namespace orvatest
