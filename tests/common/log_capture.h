// Sends this module's debug log to a temporary file for the life of the
// object, with the TRACE, ERROR and CUSTOM1 levels set to `level`, so a test
// can read what was logged.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "common/debuglog.h"
#include "support/temp_dir.h"

namespace commontest {

class LogCapture {
 public:
  explicit LogCapture(DWORD level) : path_(dir_ / "capture.log") {
    orvaDbgSetLogFile(path_.wstring().c_str(), level, nullptr);
  }
  ~LogCapture() { orvaDbgSetLogFile(L"", 0, nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string Text() const {
    std::ifstream file(path_, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  orvatest::TempDir dir_{"orva-log"};
  std::filesystem::path path_;
};

}  // namespace commontest
