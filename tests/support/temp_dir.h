// A fresh folder under the system temp folder, removed with everything in it.
#pragma once

#include <filesystem>
#include <string>

namespace orvatest {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "orva");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The whole file's bytes; empty when it cannot be read.
std::string ReadFileText(const std::filesystem::path& path);
// Creates or replaces the file with the bytes.
void WriteFileText(const std::filesystem::path& path, const std::string& bytes);

// Runs a shell command line; returns its exit status (-1 when it could not run).
int RunCommand(const std::string& commandLine);
// Runs a command line and returns what it printed on standard output.
std::string RunCommandOutput(const std::string& commandLine, int* status = nullptr);

}  // namespace orvatest
