// The program on its own screen with the real peers of a broadcast: nginx
// (its on_publish hook recording each request), the loopback event service
// over https with the tests' CA, and the streaming engine with the synthetic
// devices. The sign-in and the Create Event dialog are typed and clicked as a
// user does; the broadcast is read from the screen and from nginx.
#pragma once

#include <string>
#include <vector>

#include "event_service_fixture.h"
#include "screen_fixture.h"
#include "support/http_test_server.h"
#include "support/nginx_rtmp.h"

namespace desktoptest {

inline constexpr const char* kStream = "alice_stream";

// Red text pixels ("LIVE, ON AIR" is drawn red while on air, white otherwise).
bool HasRedText(const orvatest::RgbImage& shot, const RECT& label);
// The test pattern's bars: many distinct colours along a row of the engine's slot.
bool ShowsThePattern(const orvatest::RgbImage& shot, const RECT& slot);
// nginx's options with its on_publish hook pointed at `hook`.
orvatest::NginxRtmpOptions WithHook(const orvatest::HttpTestServer& hook);

class BroadcastScreenTest : public ScreenTest {
 protected:
  void SetUp() override;

  std::string ProgramLog() const;
  // The event service methods called, in order.
  std::vector<std::string> Methods() const;
  // Types into the control at a template place of a window.
  void TypeInto(const std::string& window, const RECT& place, const std::string& text);
  // The Login dialog of the first showing: CastID and password typed, Login clicked, connected.
  void SignIn();
  // Broadcast with no event yet: the Create Event dialog, the title typed, the lists' first entries.
  void CreateEvent(const std::string& title, bool localCopy);
  bool OnAir();
  // The on_publish requests nginx made.
  std::vector<std::string> Publishes() const;

  orvatest::HttpTestServer hook_;
  orvatest::NginxRtmpServer nginx_{WithHook(hook_)};
  eventservicetest::EventServiceFixture service_;
};

// Template places of the main window.
RECT BroadcastButton();
RECT OnAirLabel();
RECT EngineSlot();

}  // namespace desktoptest
