// The engine tests' fixture: a pipeline object with COM initialised, its
// debug log captured at every level into a file the test can read, and the
// engine's private folder in a fresh temporary folder. Every test ends with
// a look through the whole log for the password the tests set.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/synthetic_devices.h"
#include "com/cocreate.h"
#include "common/log_capture.h"
#include "engine/pipeline/graph_builder.h"
#include "support/temp_dir.h"
#include "winbase/text.h"
#include "winbase/thread.h"

namespace enginetest {

// The password every test that sets credentials uses.
inline constexpr const char* kSecretPassword = "Pw-9f2xQ";
inline constexpr const wchar_t* kCredentials = L"operator:Pw-9f2xQ";
// The bound of a wait that only ends a failing test.
inline constexpr DWORD kFailingTestBound = 120000;

// The position of a device name in a device list (the list's size when it is not there).
inline int IndexOf(const std::vector<std::wstring>& names, const wchar_t* name) {
  return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
}

// A graph body given as a function.
class FunctionRecipe : public engine::IGraphRecipe {
 public:
  using Body = std::function<HRESULT(engine::CGraphBuilder&, engine::GraphKind)>;
  explicit FunctionRecipe(Body body) : body_(std::move(body)) {}
  HRESULT Build(engine::CGraphBuilder& engine, engine::GraphKind kind, HWND) override { return body_(engine, kind); }

 private:
  Body body_;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) savedRuntime_ = runtime;
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    engine_ = engine::CGraphBuilder::Create();
  }
  // The runtime folder goes with the test: later tests must not make the
  // engine's private folder again under its name.
  void TearDown() override {
    engine_.reset();
    EXPECT_EQ(log_.Text().find(kSecretPassword), std::string::npos) << "a log line shows the password";
    CoUninitialize();
    if (savedRuntime_) {
      setenv("XDG_RUNTIME_DIR", savedRuntime_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }

  // Loads the registry settings, takes the modules from the build and finds
  // the synthetic devices (pattern_, tone_).
  void UseSyntheticDevices() {
    ASSERT_EQ(engine_->LoadRegistrySettings(nullptr), S_OK);
    engine_->SetConfig(L"LoadLibraryPath", winbase::ToWide(ORVA_BUILD_LIB_DIR).c_str());
    pattern_ = IndexOf(engine_->VideoDeviceNames(), capture::kTestPatternName);
    tone_ = IndexOf(engine_->AudioDeviceNames(), capture::kTestToneName);
  }

  std::string LogText() const { return log_.Text(); }
  // Polls until `done` answers true; the bound only ends a failing test.
  static bool WaitUntil(const std::function<bool()>& done) {
    for (DWORD waited = 0; waited < kFailingTestBound; waited += 10) {
      if (done()) return true;
      Sleep(10);
    }
    return false;
  }
  bool WaitForLog(const std::string& text) const {
    return WaitUntil([&] { return LogText().find(text) != std::string::npos; });
  }
  // How often `what` occurs in `text`.
  static int Count(const std::string& text, const std::string& what) {
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
  }
  // The engine's private folder.
  std::filesystem::path PrivateFolder() const { return runtime_.path() / "orvantis"; }
  void UseRecipe(FunctionRecipe::Body body) {
    engine_->SetGraphRecipe(std::make_shared<FunctionRecipe>(std::move(body)));
  }

  orvatest::TempDir runtime_{"orva-runtime"};
  std::optional<std::string> savedRuntime_;  // XDG_RUNTIME_DIR before the test
  commontest::LogCapture log_{9};
  std::shared_ptr<engine::CGraphBuilder> engine_;
  int pattern_ = -1;  // the synthetic devices' positions in the device lists
  int tone_ = -1;
};

// True when every text occurs in `log`, each after the one before.
inline bool InOrder(const std::string& log, std::initializer_list<std::string> texts) {
  std::size_t at = 0;
  for (const std::string& text : texts) {
    at = log.find(text, at);
    if (at == std::string::npos) return false;
    at += text.size();
  }
  return true;
}

}  // namespace enginetest
