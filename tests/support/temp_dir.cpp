/*
 * Gives tests a scratch folder tied to an object's life, whole-file reads and writes, and shell
 * commands under a time limit. Both ways of running a command go through Bounded, which hands the
 * line to a second shell under timeout.
 */
#include "support/temp_dir.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace orvatest {

TempDir::TempDir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's, so pattern holds the real path only after this
  // call.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

namespace {

// Every command runs under `timeout`, so a peer or tool that hangs fails its
// test instead of holding the whole run.
constexpr int kCommandLimitSeconds = 300;

std::string Bounded(const std::string& commandLine) {
  std::string quoted = "'";
  // A single quote closes the string, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  for (char c : commandLine) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  return "timeout -k 5 " + std::to_string(kCommandLimitSeconds) + " sh -c " + quoted;
}

}  // namespace

std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteFileText(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

int RunCommand(const std::string& commandLine) {
  int status = std::system(Bounded(commandLine).c_str());
  // A command stopped at the limit normally shows up as timeout's own exit status 124, not as -1.
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string RunCommandOutput(const std::string& commandLine, int* status) {
  std::string out;
  FILE* pipe = popen(Bounded(commandLine).c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  int rc = pclose(pipe);
  if (status) *status = (rc != -1 && WIFEXITED(rc)) ? WEXITSTATUS(rc) : -1;
  return out;
}

}  // namespace orvatest
