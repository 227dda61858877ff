// Threads: the reader thread collects graphrun's output; the test's thread
// waits on lock_ for lines and the end. lock_ is the only lock.
#include "graphrun_process.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "support/wait_until.h"

namespace e2e {
namespace {

// The shell between timeout and graphrun says graphrun's process id first
// (it then becomes graphrun), so a test can signal graphrun itself.
constexpr const char* kPidLine = "graphrun-pid ";

// Single quotes leave $$, "$0" and "$@" to the inner sh: its own process id, the graphrun path and
// the arguments. Its exec keeps the id just printed. The outer shell splits arguments, so a value
// with spaces needs quotes of its own.
std::string Command(const std::string& arguments, int limitSeconds) {
  return "exec timeout -k 5 " + std::to_string(limitSeconds) + " sh -c 'echo " + kPidLine +
         "$$; exec \"$0\" \"$@\"' " ORVA_BUILD_BIN_DIR "/graphrun " + arguments + " 2>&1";
}

}  // namespace

GraphrunProcess::GraphrunProcess(const std::string& arguments, int limitSeconds) {
  FILE* pipe = popen(Command(arguments, limitSeconds).c_str(), "r");
  if (!pipe) {
    ended_ = true;
    return;
  }
  reader_ = std::thread([this, pipe] { ReadOutput(pipe); });
}

GraphrunProcess::~GraphrunProcess() { Wait(); }

void GraphrunProcess::ReadOutput(FILE* pipe) {
  char line[8192];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::lock_guard lock(lock_);
    // Kept out of lines_, so index 0 is the first line graphrun itself prints.
    if (pid_ == 0 && lines_.empty() && text.starts_with(kPidLine)) {
      pid_ = std::stoi(text.substr(std::string(kPidLine).size()));
      continue;
    }
    lines_.push_back(std::move(text));
    changed_.notify_all();
  }
  // Called without lock_: pclose waits for the process, and Signal and WaitForLine would be held
  // up meanwhile.
  const int status = pclose(pipe);
  std::lock_guard lock(lock_);
  // The shell's convention: 128 + the signal that ended it (timeout passes graphrun's on).
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  ended_ = true;
  changed_.notify_all();
}

int GraphrunProcess::WaitForLine(const std::regex& line, int limitMs, int from) {
  std::unique_lock lock(lock_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  // The search includes line from itself, so pass a match's index + 1 to look past it. next
  // survives the waits: after 5 lines without a match, the next wake resumes at index 5.
  for (std::size_t next = static_cast<std::size_t>(from);;) {
    for (; next < lines_.size(); ++next) {
      if (std::regex_search(lines_[next], line)) return static_cast<int>(next);
    }
    // Checked after the lines, so output collected before the end still matches.
    if (ended_) return -1;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return -1;
  }
}

bool GraphrunProcess::Signal(int signal) {
  std::lock_guard lock(lock_);
  // pid_ is 0 until the first line has been read, and kill with 0 would signal the test's own
  // process group.
  return !ended_ && pid_ > 0 && ::kill(pid_, signal) == 0;
}

bool GraphrunProcess::Crash() {
  if (!Signal(SIGSTOP)) return false;
  int pid = 0;
  {
    // Signal locks lock_ itself and std::mutex is not recursive, so this block must end before the
    // next Signal.
    std::lock_guard lock(lock_);
    pid = pid_;
  }
  // The stop takes effect once the process leaves the kernel ('T' in its state).
  const std::string statPath = "/proc/" + std::to_string(pid) + "/stat";
  // A line such as "123 (graphrun) T" has the state as its third word. A failed read means the
  // process is gone, which ends the wait too.
  orvatest::WaitUntil([&] {
    std::ifstream stat(statPath);
    std::string id, name, state;  // graphrun's name holds no space
    stat >> id >> name >> state;
    return !stat || state == "T" || state == "t";
  });
  return Signal(SIGKILL);
}

bool GraphrunProcess::Ended() {
  std::lock_guard lock(lock_);
  return ended_;
}

int GraphrunProcess::Wait() {
  // Joined before lock_ is taken, because the reader needs the lock to finish. There is no thread
  // to join after a failed popen (status_ stays -1) or on a second call, such as the destructor's.
  if (reader_.joinable()) reader_.join();
  std::lock_guard lock(lock_);
  return status_;
}

std::vector<std::string> GraphrunProcess::Lines() {
  std::lock_guard lock(lock_);
  return lines_;
}

std::string GraphrunProcess::Output() {
  std::string text;
  for (const std::string& line : Lines()) text += line + "\n";
  return text;
}

GraphrunResult RunGraphrun(const std::string& arguments, int limitSeconds) {
  GraphrunProcess process(arguments, limitSeconds);
  GraphrunResult result;
  result.status = process.Wait();
  result.output = process.Output();
  return result;
}

std::vector<long long> StatisticsValues(const std::vector<std::string>& lines, const std::string& name) {
  // The leading space stops a name from matching the end of a longer one: "Sent" does not find "
  // videoPacketsSent=12".
  const std::regex field(" " + name + "=(-?\\d+)");
  std::vector<long long> values;
  std::smatch match;
  for (const std::string& line : lines) {
    if (line.find("EC_ORVA_RTMP_WRITER_STATS") == std::string::npos) continue;
    if (std::regex_search(line, match, field)) values.push_back(std::stoll(match[1]));
  }
  return values;
}

std::vector<int> StatusValues(const std::vector<std::string>& lines) {
  const std::regex status("EC_ORVA_RTMP_WRITER_STATUS status=(-?\\d+)");
  std::vector<int> values;
  std::smatch match;
  for (const std::string& line : lines) {
    if (std::regex_search(line, match, status)) values.push_back(std::stoi(match[1]));
  }
  return values;
}

}  // namespace e2e
