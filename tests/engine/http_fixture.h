// What the engine's HTTP tests share: the loopback HTTP server, the debug log
// captured, a folder for downloads, and no proxy from the machine's
// environment (tests that use one set it themselves).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "common/log_capture.h"
#include "support/http_test_server.h"
#include "support/temp_dir.h"
#include "winbase/text.h"

namespace enginetest {

// Sets or clears environment variables for the life of the object.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  // An empty value clears the variable.
  void Set(const std::string& name, const std::string& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value.empty()) {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Requests go straight to the loopback servers, whatever proxy the machine names.
inline void ClearProxyEnvironment(ScopedEnvironment& environment) {
  for (const char* name :
       {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"}) {
    environment.Set(name, "");
  }
}

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearProxyEnvironment(environment_);
    ASSERT_NE(server_.Port(), 0) << "the HTTP test server did not start";
  }

  std::wstring Url(const std::string& path) const { return winbase::ToWide(server_.Url(path)); }
  std::string LogText() const { return log_.Text(); }

  ScopedEnvironment environment_;
  commontest::LogCapture log_{9};
  orvatest::HttpTestServer server_;
  orvatest::TempDir files_{"orva-downloads"};
};

}  // namespace enginetest
