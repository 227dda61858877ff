/*
 * Runs the program as a child process on a separate X display, steers it with xdotool and judges
 * it by window searches, screenshots and its exit status. SetUp must precede Start, because the
 * child inherits the environment prepared there. Start stores the main window's id and geometry,
 * which later clicks and captures rely on. The waits poll through orvatest::WaitUntil, and a wait
 * that runs out shows up as an empty string, false or -1 that the caller has to check.
 */
#include "screen_fixture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sstream>

#include "common/registry_settings.h"
#include "support/wait_until.h"
#include "ui/dialogs.h"
#include "winbase/module.h"

extern char** environ;

namespace desktoptest {

void LogModuleTo(const std::wstring& module, const std::filesystem::path& file) {
  const std::wstring key = L"SOFTWARE\\DebugOrva\\" + module;
  setRegistryString(key.c_str(), L"LogToFile", file.wstring().c_str());
  setRegistryDword(key.c_str(), L"TRACE", 9);
}

// Takes a size, not a second corner: (192, 28, 50, 14) spans 192 to 242 and 28 to 42 in dialog
// units before the conversion.
RECT Pixels(int x, int y, int cx, int cy) {
  return ui::DialogUnitsToPixels(RECT{x, y, x + cx, y + cy}, ui::BaseUnitsFor(L"MS Shell Dlg", 8));
}

int TopOfBar(const orvatest::RgbImage& shot, const RECT& meter) {
  // The margin of two pixels keeps the meter's frame out. Rows are scanned downwards, so the first
  // lit pixel marks the bar's top; blue alone does not count as lit.
  for (int y = meter.top + 2; y < meter.bottom - 2; ++y) {
    for (int x = meter.left + 2; x < meter.right - 2; ++x) {
      const uint8_t* p = shot.At(x, y);
      if (p[0] > 40 || p[1] > 40) return y;
    }
  }
  return -1;
}

Found Find(const orvatest::RgbImage& shot, const RECT& area, COLORREF colour) {
  const int red = static_cast<int>(colour & 0xFF), green = static_cast<int>((colour >> 8) & 0xFF),
            blue = static_cast<int>((colour >> 16) & 0xFF);  // COLORREF: 0x00BBGGRR
  Found found;
  for (int y = area.top; y < area.bottom && y < shot.height; ++y) {
    for (int x = area.left; x < area.right && x < shot.width; ++x) {
      const uint8_t* p = shot.At(x, y);
      // A difference of up to 7 per channel still matches: a wanted red of 100 accepts 93 to 107.
      if (std::abs(p[0] - red) < 8 && std::abs(p[1] - green) < 8 && std::abs(p[2] - blue) < 8) {
        found.rows.insert(y);
        if (found.left < 0 || x < found.left) found.left = x;
      }
    }
  }
  return found;
}

bool Within(const std::set<int>& inner, const std::set<int>& outer) {
  // The sets are sorted, so their ends are the extreme rows. With two rows of slack, an outer band
  // of 10 to 25 admits inner rows from 8 to 27.
  return !inner.empty() && !outer.empty() && *inner.begin() >= *outer.begin() - 2 &&
         *inner.rbegin() <= *outer.rbegin() + 2;
}

std::vector<std::set<int>> Bands(const std::set<int>& rows) {
  std::vector<std::set<int>> bands;
  for (int row : rows) {
    // A gap opens a new band: rows 3, 4, 5, 9, 10 become {3, 4, 5} and {9, 10}. This relies on the
    // set's ascending order.
    if (bands.empty() || row > *bands.back().rbegin() + 1) bands.emplace_back();
    bands.back().insert(row);
  }
  return bands;
}

void ScreenTest::SetUp() {
  DesktopTest::SetUp();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The program runs as a child process of its own, unchecked by the test's
  // suppressions of the toolkit's leaks and races; the headless tests cover its code there.
  GTEST_SKIP() << "the program's screen tests do not run in the sanitizer builds";
#endif
  ASSERT_TRUE(display_.Started()) << display_.Why();
  display_.UseForGtk();
  // The child gets its own log file, apart from the tavoran.log that the test process writes.
  LogModuleTo(L"Tavoran", dir_.path() / "tavoran-program.log");
}

void ScreenTest::TearDown() {
  // ExitStatus resets pid_ once it has collected the child, so a process id the system may have
  // reused is not killed here. The waitpid after the kill leaves no zombie.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  DesktopTest::TearDown();
}

// Call it after SetUp, which registers the fake engine, and before Start, so that the program
// finds the real one.
void ScreenTest::RegisterRealEngine() {
  LogModuleTo(L"castengine.so", dir_.path() / "engine.log");
  // The engine and the modules its preview, broadcast and clip graphs are built of, as an installation registers them.
  for (const char* name : {"castengine.so", "clipbridge.so", "textstamp.so", "framemix2.so", "framescale2.so",
                           "pixconvert.so", "gainstage.so", "avcpack.so", "aacpack.so", "rtmppush.so", "isowriter.so",
                           "fanout.so", "isoreader.so", "avcunpack.so", "aacunpack.so"}) {
    HMODULE module = LoadLibraryA((std::string(ORVA_BUILD_LIB_DIR) + "/" + name).c_str());
    ASSERT_TRUE(module) << name;
    auto registerServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    ASSERT_TRUE(registerServer) << name;
    ASSERT_EQ(registerServer(), S_OK) << name;
  }
}

void ScreenTest::Start() {
  const std::string program = std::string(ORVA_BUILD_BIN_DIR) + "/Tavoran";
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  ASSERT_EQ(posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ), 0);
  window_ = WaitForWindow(kMainCaption);
  ASSERT_FALSE(window_.empty()) << "no main window";
  const std::string geometry = display_.XdotoolOutput("getwindowgeometry --shell " + window_);
  // Picks a number out of NAME=value lines: for WIDTH=800, stoi reads from just after the equals
  // sign and stops at the line's end. A missing name gives -1.
  const auto value = [&](const std::string& name) {
    const size_t at = geometry.find(name + "=");
    return at == std::string::npos ? -1 : std::stoi(geometry.substr(at + name.size() + 1));
  };
  x_ = value("X");
  y_ = value("Y");
  width_ = value("WIDTH");
  height_ = value("HEIGHT");
}

std::string ScreenTest::VisibleWindows() { return display_.XdotoolOutput("search --onlyvisible --name '.*'"); }

// The list in `before` must be taken ahead of the action that opens the window. If several new ids
// appear at once, the last one listed is returned.
std::string ScreenTest::WaitForNewWindow(const std::string& before) {
  std::string found;
  orvatest::WaitUntil([&] {
    std::istringstream ids(VisibleWindows());
    for (std::string id; std::getline(ids, id);) {
      if (before.find(id) == std::string::npos && id != window_) found = id;
    }
    return !found.empty();
  });
  return found;
}

// The caption becomes part of an anchored regular expression, so the whole name has to match and
// special characters in it act as a pattern.
std::string ScreenTest::WaitForWindow(const std::string& caption) {
  std::string found;
  orvatest::WaitUntil([&] {
    found = display_.XdotoolOutput("search --onlyvisible --name '^" + caption + "$'");
    return !found.empty();
  });
  return found.substr(0, found.find('\n'));
}

bool ScreenTest::WaitUntilGone(const std::string& caption) {
  return orvatest::WaitUntil(
      [&] { return display_.XdotoolOutput("search --onlyvisible --name '^" + caption + "$'").empty(); });
}

bool ScreenTest::AnswerWithKey(const std::string& caption, const std::string& key) {
  const std::string window = WaitForWindow(caption);
  if (window.empty()) return false;
  return orvatest::WaitUntil([&] {
    display_.Xdotool("windowfocus --sync " + window);
    PressKeyIn(window, key);
    return display_.XdotoolOutput("search --onlyvisible --name '^" + caption + "$'").empty();
  });
}

void ScreenTest::PressKeyIn(const std::string& window, const std::string& key) {
  // One invocation: the chain stops when the window is gone; the release without a window is test
  // input, which the server drops when the key is not down.
  display_.Xdotool("keydown --window " + window + " " + key + " keyup " + key);
}

void ScreenTest::CancelSignIn() {
  const std::string login = WaitForWindow("Login");
  ASSERT_FALSE(login.empty()) << "no sign-in dialog";
  ClickAt(Pixels(192, 28, 50, 14), login);
  ASSERT_TRUE(WaitUntilGone("Login"));
}

// The last capture is returned even when the time runs out, so a shot with a value does not prove
// that `ready` held; callers check the pixels again.
std::optional<orvatest::RgbImage> ScreenTest::ShotWhen(const std::function<bool(const orvatest::RgbImage&)>& ready) {
  std::optional<orvatest::RgbImage> shot;
  orvatest::WaitUntil([&] {
    shot = display_.Capture(x_, y_, width_, height_);
    return shot && ready(*shot);
  });
  return shot;
}

int ScreenTest::ExitStatus() {
  int status = -1;
  // WNOHANG keeps each poll from blocking, so the wait's time bound holds. A child ended by a
  // signal gives -1 in the end, just like one that is still running.
  const bool ended = orvatest::WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
  if (!ended) return -1;
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ScreenTest::ClickAt(POINT at, int button, const std::string& window) {
  // With --window the coordinates count from that window's corner, so x_ and y_ are not added;
  // they serve the captures.
  display_.Xdotool("mousemove --window " + (window.empty() ? window_ : window) + " " + std::to_string(at.x) + " " +
                   std::to_string(at.y) + " click " + std::to_string(button));
}

void ScreenTest::ClickAt(const RECT& place, const std::string& window) {
  ClickAt(POINT{(place.left + place.right) / 2, (place.top + place.bottom) / 2}, 1, window);
}

}  // namespace desktoptest
