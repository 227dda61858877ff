/*
 * Plays the user of the running program: types into its dialogs, clicks at template places, then
 * reads the outcome from pixels, the program's log and what the loopback servers recorded. SetUp
 * readies those servers and the settings but does not launch the program, so a test calls the
 * inherited Start before SignIn or CreateEvent. A failed ASSERT in these helpers ends only the
 * helper, not the test that called it.
 */
#include "broadcast_screen_fixture.h"

#include <set>

#include "app/app_settings.h"
#include "common/registry_settings.h"
#include "desktop/event_service/event_service_settings.h"
#include "support/wait_until.h"
#include "winbase/text.h"

namespace desktoptest {

bool HasRedText(const orvatest::RgbImage& shot, const RECT& label) {
  for (int y = label.top; y < label.bottom; ++y) {
    for (int x = label.left; x < label.right; ++x) {
      const uint8_t* p = shot.At(x, y);
      if (p[0] > 180 && p[1] < 80 && p[2] < 80) return true;
    }
  }
  return false;
}

bool ShowsThePattern(const orvatest::RgbImage& shot, const RECT& slot) {
  std::set<int> colours;
  const int y = slot.top + (slot.bottom - slot.top) / 4;
  for (int x = slot.left; x < slot.right; ++x) {
    const uint8_t* p = shot.At(x, y);
    // Keeps the top two bits of each channel so that small shade differences count once: (200,
    // 100, 30) gives 3, 1, 0 and the key 52. A flat row yields one key, short of the five needed.
    colours.insert((p[0] >> 6) << 4 | (p[1] >> 6) << 2 | (p[2] >> 6));
  }
  return colours.size() >= 5;
}

// Called in nginx_'s initializer, so hook_ must stay declared before nginx_: its URL is needed
// while nginx_ is constructed.
orvatest::NginxRtmpOptions WithHook(const orvatest::HttpTestServer& hook) {
  orvatest::NginxRtmpOptions options;
  options.onPublishUrl = hook.Url("/answer");
  return options;
}

RECT BroadcastButton() { return Pixels(7, 294, 60, 14); }
RECT OnAirLabel() { return Pixels(214, 266, 50, 10); }
RECT EngineSlot() { return Pixels(7, 20, 320, 240); }

void BroadcastScreenTest::SetUp() {
  ScreenTest::SetUp();
  // A skip or failed ASSERT in the base SetUp returns only from that function, so it is checked
  // here before going on.
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_NE(hook_.Port(), 0) << "the on_publish hook did not start";
  ASSERT_TRUE(nginx_.Started()) << nginx_.ErrorLog();
  ASSERT_NE(service_.Port(), 0) << "the event service did not start";
  service_.State()["accounts"][0]["account"]["publish_port"] = std::to_string(nginx_.Port());
  service_.WriteState();
  setRegistryDword(tavoran::kAppRegistryKey, L"Profile", 1);  // the profile buttons are shown
  setRegistryString(tavoran::kProgramSettingsKey, L"EventServiceHost", service_.Host().c_str());
  setRegistryString(tavoran::kProgramSettingsKey, L"EventServiceCaFile",
                    winbase::ToWide(eventservicetest::EventServiceFixture::CaFile()).c_str());
}

std::string BroadcastScreenTest::ProgramLog() const { return orvatest::ReadFileText(dir_.path() / "tavoran-program.log"); }

std::vector<std::string> BroadcastScreenTest::Methods() const {
  std::vector<std::string> methods;
  for (const Json::Value& request : service_.Requests()) methods.push_back(request["params"]["method"].asString());
  return methods;
}

// The text goes between single quotes in the xdotool command, so it must not contain one.
void BroadcastScreenTest::TypeInto(const std::string& window, const RECT& place, const std::string& text) {
  display_.Xdotool("windowfocus --sync " + window);  // keys go to the window with the input focus
  ClickAt(place, window);
  display_.Xdotool("type --delay 30 '" + text + "'");
}

void BroadcastScreenTest::SignIn() {
  const std::string login = WaitForWindow("Login");
  ASSERT_FALSE(login.empty()) << "no sign-in dialog";
  TypeInto(login, Pixels(65, 10, 100, 12), winbase::ToNarrow(eventservicetest::kCastId));
  TypeInto(login, Pixels(65, 28, 120, 12), eventservicetest::kPassword);
  ClickAt(Pixels(192, 10, 50, 14), login);
  ASSERT_TRUE(WaitUntilGone("Login"));
  // The dialog closing does not prove a connection; this log line does.
  ASSERT_TRUE(orvatest::WaitUntil([&] {
    return ProgramLog().find("OnBnClickedButtonConnect: Connect succeeded") != std::string::npos;
  })) << "not signed in";
}

void BroadcastScreenTest::CreateEvent(const std::string& title, bool localCopy) {
  ClickAt(BroadcastButton());
  const std::string create = WaitForWindow("Create Event");
  ASSERT_FALSE(create.empty()) << "no Create Event dialog";
  TypeInto(create, Pixels(95, 54, 155, 12), title);
  // The title still has the focus here, so each shift+Tab steps back one control and Down picks an
  // entry in the list reached.
  display_.Xdotool("key --delay 100 shift+Tab Down shift+Tab Down");
  if (localCopy) ClickAt(Pixels(10, 88, 120, 10), create);  // Save A Local Copy
  ClickAt(Pixels(144, 188, 50, 14), create);                // OK
  ASSERT_TRUE(WaitUntilGone("Create Event"));
}

// Takes one capture without waiting, and a failed capture also gives false, so a test that expects
// a change has to poll.
bool BroadcastScreenTest::OnAir() {
  const auto shot = display_.Capture(x_, y_, width_, height_);
  return shot && HasRedText(*shot, OnAirLabel());
}

std::vector<std::string> BroadcastScreenTest::Publishes() const {
  std::vector<std::string> publishes;
  for (const std::string& line : hook_.Requests()) {
    if (line.starts_with("POST ") && line.find("form call=publish") != std::string::npos) publishes.push_back(line);
  }
  return publishes;
}

}  // namespace desktoptest
