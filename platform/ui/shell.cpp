// Threads: any thread; the launcher runs as a child process that is reaped
// by a detached thread, so no zombie is left and the caller does not wait.
#include "ui/shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "winbase/text.h"

// POSIX leaves this to the program to declare; it is passed on so the launcher inherits the whole
// environment.
extern char** environ;

namespace {

HINSTANCE ShellResult(intptr_t code) { return reinterpret_cast<HINSTANCE>(code); }

}  // namespace

HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR target, LPCWSTR, LPCWSTR directory, int) {
  if (!target || !*target) return ShellResult(SE_ERR_FNF);
  // The verb is compared without regard to case: "OPEN" passes, "print" does not.
  if (verb && *verb && winbase::CompareNoCase(verb, L"open") != 0) return ShellResult(SE_ERR_NOASSOC);
  if (target[0] == L'-') return ShellResult(SE_ERR_ACCESSDENIED);
  const char* configured = std::getenv("ORVA_SHELL_OPEN");
  const std::string launcher = configured && *configured ? configured : "xdg-open";
  const std::string argument = winbase::ToNarrow(target);
  // argv points into `launcher` and `argument`, so both strings must live until posix_spawnp
  // returns.
  std::vector<char*> argv{const_cast<char*>(launcher.c_str()), const_cast<char*>(argument.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string folder = directory && *directory ? winbase::ToNarrow(directory) : std::string();
  // Only the child changes directory; this process keeps its own.
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t child = 0;
  const int failed = posix_spawnp(&child, launcher.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) return ShellResult(SE_ERR_NOASSOC);
  // The pid is captured by value because the thread outlives this call.
  std::thread([child] {
    int status = 0;
    waitpid(child, &status, 0);
  }).detach();
  // Callers test for a value above 32, so 42 reads as success.
  return ShellResult(42);
}
