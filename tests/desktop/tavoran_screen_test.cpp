// The program itself on a display of its own: its window, its dark look, the
// engine in its slot, the system menu's About box, the exit, and the level
// meters standing at the fake engine's levels, read from screenshots.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>

#include "common/registry_settings.h"
#include "desktop_fixture.h"
#include "dialog/main_template.h"
#include "support/wait_until.h"
#include "support/xvfb_display.h"
#include "ui/dialogs.h"
#include "winbase/module.h"
#include "winbase/text.h"

extern char** environ;

namespace desktoptest {
namespace {

constexpr const char* kCaption = "Tavoran Castwright 4";

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Points a module's debug log at a file, every TRACE line included.
void LogModuleTo(const std::wstring& module, const std::filesystem::path& file) {
  const std::wstring key = L"SOFTWARE\\DebugOrva\\" + module;
  setRegistryString(key.c_str(), L"LogToFile", file.wstring().c_str());
  setRegistryDword(key.c_str(), L"TRACE", 9);
}

// The dialog-unit rectangle in the window's pixels.
RECT Pixels(int x, int y, int cx, int cy) {
  return ui::DialogUnitsToPixels(RECT{x, y, x + cx, y + cy}, ui::BaseUnitsFor(L"MS Shell Dlg", 8));
}

class TavoranScreenTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The program runs as a child process of its own, unchecked by the test's
    // suppressions of the toolkit's leaks and races; the headless tests cover its code there.
    GTEST_SKIP() << "the program's screen tests do not run in the sanitizer builds";
#endif
    ASSERT_TRUE(display_.Started()) << display_.Why();
    display_.UseForGtk();
    LogModuleTo(L"Tavoran", dir_.path() / "tavoran-program.log");
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    DesktopTest::TearDown();
  }

  void RegisterRealEngine() {
    LogModuleTo(L"castengine.so", dir_.path() / "engine.log");
    HMODULE module = LoadLibraryA((std::string(ORVA_BUILD_LIB_DIR) + "/castengine.so").c_str());
    ASSERT_TRUE(module);
    auto registerServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    ASSERT_TRUE(registerServer);
    ASSERT_EQ(registerServer(), S_OK);
  }

  void Start() {
    const std::string program = std::string(ORVA_BUILD_BIN_DIR) + "/Tavoran";
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    ASSERT_EQ(posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ), 0);
    ASSERT_TRUE(orvatest::WaitUntil([&] {
      window_ = display_.XdotoolOutput(std::string("search --name '^") + kCaption + "$'");
      return !window_.empty();
    }));
    window_ = window_.substr(0, window_.find('\n'));
    const std::string geometry = display_.XdotoolOutput("getwindowgeometry --shell " + window_);
    const auto value = [&](const std::string& name) {
      const size_t at = geometry.find(name + "=");
      return at == std::string::npos ? -1 : std::stoi(geometry.substr(at + name.size() + 1));
    };
    x_ = value("X");
    y_ = value("Y");
    width_ = value("WIDTH");
    height_ = value("HEIGHT");
  }

  // The sign-in dialog opens at the first showing; its Cancel button leaves the program signed out.
  void CancelSignIn() {
    std::string login;
    ASSERT_TRUE(orvatest::WaitUntil([&] {
      login = display_.XdotoolOutput("search --onlyvisible --name '^Login$'");
      return !login.empty();
    })) << "no sign-in dialog";
    login = login.substr(0, login.find('\n'));
    ClickAt(Pixels(192, 28, 50, 14), login);
    ASSERT_TRUE(
        orvatest::WaitUntil([&] { return display_.XdotoolOutput("search --onlyvisible --name '^Login$'").empty(); }));
  }

  // The window's pixels, taken again until `ready` holds for them (the long bound ends a failing test).
  std::optional<orvatest::RgbImage> ShotWhen(const std::function<bool(const orvatest::RgbImage&)>& ready) {
    std::optional<orvatest::RgbImage> shot;
    orvatest::WaitUntil([&] {
      shot = display_.Capture(x_, y_, width_, height_);
      return shot && ready(*shot);
    });
    return shot;
  }

  // The exit status, waiting with the long bound; -1 when it did not end.
  int ExitStatus() {
    int status = -1;
    const bool ended = orvatest::WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!ended) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void ClickAt(const RECT& place, const std::string& window = {}) {
    display_.Xdotool("mousemove --window " + (window.empty() ? window_ : window) + " " +
                     std::to_string((place.left + place.right) / 2) + " " +
                     std::to_string((place.top + place.bottom) / 2) + " click 1");
  }

  orvatest::XvfbDisplay display_;
  pid_t pid_ = -1;
  std::string window_;
  int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
};

bool IsBackground(const orvatest::RgbImage& shot, int x, int y) {
  const uint8_t* p = shot.At(x, y);
  return p[0] == 0x2D && p[1] == 0x2D && p[2] == 0x2D;
}

TEST_F(TavoranScreenTest, TheWindowHostsTheEngineAndEndsThroughExit) {
  RegisterRealEngine();
  Start();
  CancelSignIn();
  const RECT client = Pixels(0, 0, 579, 375);
  EXPECT_EQ(width_, client.right);
  EXPECT_EQ(height_, client.bottom);
  const std::pair<int, int> free[] = {
      {5, height_ - 8}, {width_ / 2, height_ - 8}, {width_ - 6, height_ - 8}, {width_ - 6, height_ / 2}};
  const auto shot = ShotWhen([&](const orvatest::RgbImage& image) {
    return std::all_of(std::begin(free), std::end(free),
                       [&](auto at) { return IsBackground(image, at.first, at.second); });
  });
  ASSERT_TRUE(shot);
  for (const auto& [x, y] : free) EXPECT_TRUE(IsBackground(*shot, x, y)) << x << "," << y;
  EXPECT_TRUE(orvatest::WaitUntil(
      [&] { return ReadText(dir_.path() / "engine.log").find("Plugin: InitDialog") != std::string::npos; }));

  // Alt+Space opens the system menu (a new window of the program's); its last entry is "About".
  display_.Xdotool("mousemove 0 0");  // no tooltip shows meanwhile
  display_.Xdotool("windowfocus --sync " + window_);
  const std::string before = display_.XdotoolOutput("search --onlyvisible --name '^Tavoran$'");
  display_.Xdotool("key --window " + window_ + " alt+space");
  EXPECT_TRUE(orvatest::WaitUntil([&] {
    return display_.XdotoolOutput("search --onlyvisible --name '^Tavoran$'") != before;
  })) << "no system menu";
  display_.Xdotool("key Up Return");
  std::string about;
  const bool opened = orvatest::WaitUntil([&] {
    about = display_.XdotoolOutput("search --name '^About Tavoran$'");
    return !about.empty();
  });
  EXPECT_TRUE(opened) << "no About box";
  if (opened) {
    about = about.substr(0, about.find('\n'));
    const RECT ok = Pixels(178, 72, 50, 14);
    display_.Xdotool("mousemove --window " + about + " " + std::to_string((ok.left + ok.right) / 2) + " " +
                     std::to_string((ok.top + ok.bottom) / 2) + " click 1");
    EXPECT_TRUE(orvatest::WaitUntil([&] { return display_.XdotoolOutput("search --name '^About Tavoran$'").empty(); }));
  }
  ClickAt(Pixels(232, 294, 50, 14));  // Exit
  EXPECT_EQ(ExitStatus(), 0);
  EXPECT_NE(ReadText(dir_.path() / "tavoran-program.log").find("App Exit"), std::string::npos);
  // Every key the start sets is one the engine knows.
  const std::string engineLog = ReadText(dir_.path() / "engine.log");
  EXPECT_NE(engineLog.find("SetConfig: StartStreamingWithAllSinks"), std::string::npos);
  EXPECT_EQ(engineLog.find("not found!"), std::string::npos);
}

// The topmost lit row inside a meter (x from `left` to `right`), -1 when none is lit.
int TopOfBar(const orvatest::RgbImage& shot, const RECT& meter) {
  for (int y = meter.top + 2; y < meter.bottom - 2; ++y) {
    for (int x = meter.left + 2; x < meter.right - 2; ++x) {
      const uint8_t* p = shot.At(x, y);
      if (p[0] > 40 || p[1] > 40) return y;
    }
  }
  return -1;
}

TEST_F(TavoranScreenTest, TheMetersStandAtTheEnginesLevels) {
  const auto levels = dir_.path() / "levels";
  std::ofstream(levels) << "32768 1000\n";
  setenv("ORVA_FAKE_ENGINE_LEVELS", levels.c_str(), 1);
  Start();
  unsetenv("ORVA_FAKE_ENGINE_LEVELS");
  CancelSignIn();
  const RECT meters[2] = {Pixels(331, 20, 6, 240), Pixels(339, 20, 6, 240)};
  // Inside the frame the bar ends at bottom - value% of the height; the top block starts within one pitch below.
  const auto expectedTop = [&](const RECT& meter, int value) {
    const int inner = meter.bottom - meter.top - 4;
    return meter.bottom - 2 - MulDiv(value, inner, 100);
  };
  const int pitch = MulDiv(meters[0].right - meters[0].left - 4, 2, 3);
  const auto standing = [&](const orvatest::RgbImage& shot) {
    const int top0 = TopOfBar(shot, meters[0]), top1 = TopOfBar(shot, meters[1]);
    return top0 >= expectedTop(meters[0], 100) && top0 < expectedTop(meters[0], 100) + pitch &&
           top1 >= expectedTop(meters[1], 39) && top1 < expectedTop(meters[1], 39) + pitch;
  };
  auto shot = ShotWhen(standing);
  ASSERT_TRUE(shot);
  EXPECT_TRUE(standing(*shot)) << TopOfBar(*shot, meters[0]) << " " << TopOfBar(*shot, meters[1]);
  const uint8_t* top = shot->At((meters[0].left + meters[0].right) / 2, TopOfBar(*shot, meters[0]) + 1);
  EXPECT_GT(top[0], 200) << "red at the top";
  std::ofstream(levels) << "0 0\n";
  const auto zeroAt = std::chrono::steady_clock::now();
  shot = ShotWhen([&](const orvatest::RgbImage& image) {
    return TopOfBar(image, meters[0]) == -1 && TopOfBar(image, meters[1]) == -1;
  });
  ASSERT_TRUE(shot);
  EXPECT_EQ(TopOfBar(*shot, meters[0]), -1);
  EXPECT_EQ(TopOfBar(*shot, meters[1]), -1);
  std::printf(
      "the meters were empty %lld ms after the levels became 0\n",
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - zeroAt).count()));
  display_.Xdotool("windowfocus --sync " + window_);
  display_.Xdotool("key --window " + window_ + " Escape");
  EXPECT_EQ(ExitStatus(), 0);
}

}  // namespace
}  // namespace desktoptest
