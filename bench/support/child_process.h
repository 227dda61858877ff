// Child processes of the benchmarks: a command line run under `timeout` and
// its user + system CPU time, taken from wait4 (its waited-for children
// included, so the `timeout` wrapper counts what it ran).
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace benchsupport {

struct ChildRun {
  const char* name;
  pid_t pid = -1;
  int status = -1;  // the exit status; -1 when it did not exit by itself
  double cpuSeconds = 0;
};

// Starts `commandLine` through the shell, killed after `limitSeconds`.
inline pid_t SpawnBounded(const std::string& commandLine, int limitSeconds) {
  const std::string wrapped = "exec timeout -k 5 " + std::to_string(limitSeconds) + " " + commandLine;
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", wrapped.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Waits for the child's end and takes its exit status and CPU time.
inline void Reap(ChildRun* child) {
  int status = 0;
  rusage usage{};
  if (child->pid <= 0 || wait4(child->pid, &status, 0, &usage) != child->pid) return;
  const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
  child->status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  child->cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace benchsupport
