// The engine's reports as the operator sees them: stop reasons, the
// connection's state with the "Connection Interrupted" notice, the last event.
#include "broadcast_fixture.h"
#include "dialog/connection_dialog.h"
#include "engine/control/rtmp_activex.h"
#include "ui/input.h"

namespace desktoptest {
namespace {

using namespace tavoran;

class EngineEventsTest : public BroadcastTest {
 protected:
  // The dialog on air.
  void OnAir() {
    // Pressing broadcast is not enough: the engine's "connected" report completes the way to state
    // 1. The Reset at the end drops the calls recorded up to here, so that Called() in the tests
    // sees only what the dialog does afterwards.
    Open();
    Broadcast();
    Report(L"{\"writer\":\"rtmp\",\"state\":\"connected\"}");
    ASSERT_EQ(dialog->m_nEncodingState, 1);
    fakeengine::Reset();
  }
  // The waiting messages are pumped after the event, so that anything the dialog posted to itself
  // is handled before the test looks.
  void Stopped(const std::wstring& reason) {
    fakeengine::FireEvent(engine::kDispidOnStop, {reason});
    ui::PumpWaitingMessages();
  }
  // The connection's state arrives as JSON text in an event numbered 11.
  void Report(const std::wstring& state) {
    fakeengine::FireEvent(engine::kDispidOnEvent, {L"11", state});
    ui::PumpWaitingMessages();
  }
  // The visible connection notices.
  static std::vector<HWND> Notices() {
    // The callback is passed as a plain function pointer and so can capture nothing; the vector
    // travels through the LPARAM instead. Returning TRUE keeps the enumeration going after a
    // match, so that a second notice would be counted too.
    std::vector<HWND> open;
    EnumWindows(
        [](HWND w, LPARAM found) -> BOOL {
          wchar_t caption[64] = {};
          GetWindowTextW(w, caption, 64);
          if (IsWindowVisible(w) && std::wstring(caption) == L"Connection Interrupted") {
            reinterpret_cast<std::vector<HWND>*>(found)->push_back(w);
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&open));
    return open;
  }
};

TEST_F(EngineEventsTest, StopReasonsStopReconnectOrReportTheFile) {
  // `stops` decides four expectations at once: the StopBroadcast call, the on-air label, the
  // encoding state, and with them whether the dialog may stay live.
  struct Case {
    const wchar_t* reason;
    LONG lastError;
    bool stops;
    std::wstring status;
    std::vector<std::wstring> boxes;
  };
  // Reason 70 appears twice, because the engine's last error decides what it means: with
  // 0x80040702 the operator gets the message about high load and the status stays as it was, with
  // 0 the dialog reports that it is reconnecting. Neither ends the broadcast.
  const std::vector<Case> cases = {
      {L"68", 0, true, L"Preview Running", {}},
      {L"3", 0, true, L"Preview Running", {}},
      {L"70",
       static_cast<LONG>(0x80040702),
       false,
       L"Encoder Running.",
       {L"TCW4: Streaming stopped due to high CPU or disk load. Lowering settings could help to reduce CPU load."}},
      {L"70", 0, false, L"Connection interrupted. Attempting to reconnect...", {}},
      {L"154", 0, true, L"Could not write to file (either due to missing access permission or a wrong path).", {}},
  };
  for (const Case& c : cases) {
    // Every case begins on air again, since the one before may have ended the broadcast. The
    // script is cleared after that, so that only the boxes of this stop reason are compared.
    OnAir();
    ui::HeadlessFrontEnd::Instance().ClearScript();
    // The last error is scripted after OnAir, which ends by resetting the fake engine, and before
    // the stop event that makes the dialog ask for it.
    fakeengine::ScriptResult(dispid::kLastError, DISPATCH_PROPERTYGET, CComVariant(c.lastError));
    Stopped(c.reason);
    EXPECT_EQ(Called(L"method StopBroadcast"), c.stops) << c.reason;
    EXPECT_EQ(ControlText(window, id::kStatus), c.status) << c.reason;
    EXPECT_EQ(ControlText(window, id::kOnAir), c.stops ? L"OFF AIR" : L"LIVE, ON AIR") << c.reason;
    EXPECT_EQ(dialog->m_nEncodingState, c.stops ? 0 : 1) << c.reason;
    EXPECT_EQ(MessageBoxTexts(), c.boxes) << c.reason;
  }
  EXPECT_NE(Log().find("OnStreamingControlEvent 68 - Authentication error. "), std::string::npos);
}

// The second report must reuse the notice that is already open. While it is open the main window
// is disabled, yet Report returns, so the notice does not block its caller; "connected" closes it
// and enables the window again.
TEST_F(EngineEventsTest, ReconnectingOpensOneNoticeUntilConnectedAgain) {
  OnAir();
  Report(L"{\"state\":\"reconnecting\"}");
  Report(L"{\"state\":\"reconnecting\"}");
  EXPECT_EQ(Notices().size(), 1u);
  EXPECT_FALSE(IsWindowEnabled(window));
  // The encoding states seen in these tests are 0 off air, 1 connected, 2 reconnecting and 3
  // disconnected; only 1 shows as on air.
  EXPECT_EQ(dialog->m_nEncodingState, 2);
  EXPECT_EQ(ControlText(window, id::kOnAir), L"OFF AIR");
  EXPECT_EQ(ControlText(window, id::kStatus), L"Connection interrupted. Attempting to reconnect...");
  Report(L"{\"state\":\"connected\"}");
  EXPECT_TRUE(Notices().empty());
  EXPECT_TRUE(IsWindowEnabled(window));
  EXPECT_EQ(dialog->m_pConnectionDialog, nullptr);
  EXPECT_EQ(dialog->m_nEncodingState, 1);
  EXPECT_EQ(ControlText(window, id::kOnAir), L"LIVE, ON AIR");
  EXPECT_FALSE(Called(L"method StopBroadcast"));
}

TEST_F(EngineEventsTest, DisconnectedKeepsTheNoticeAndStopReconnectingStops) {
  OnAir();
  Report(L"{\"state\":\"reconnecting\"}");
  // Giving up on the connection does not stop the broadcast by itself: the notice stays until the
  // operator answers it.
  Report(L"{\"state\":\"disconnected\"}");
  EXPECT_EQ(Notices().size(), 1u);
  EXPECT_EQ(dialog->m_nEncodingState, 3);
  EXPECT_EQ(ControlText(window, id::kStatus), L"Disconnected - could not reconnect.");
  ASSERT_EQ(Notices().size(), 1u);
  HWND notice = Notices()[0];
  // The notice's cancel button closes it and also stops the broadcast, taking the state from 3 to
  // 0.
  ui::input::Click(GetDlgItem(notice, IDCANCEL));
  ui::PumpWaitingMessages();
  EXPECT_TRUE(Notices().empty());
  EXPECT_TRUE(IsWindowEnabled(window));
  EXPECT_EQ(dialog->m_pConnectionDialog, nullptr);
  EXPECT_TRUE(Called(L"method StopBroadcast"));
  EXPECT_EQ(dialog->m_nEncodingState, 0);
  EXPECT_EQ(ControlText(window, id::kOnAir), L"OFF AIR");
}

// The edit joins both event arguments with " - ". No messages are pumped here, so the text must be
// set while the event is being handled. In the second event 11 is the content and not the event
// number, so it must not count as a connection report.
TEST_F(EngineEventsTest, EveryEventIsShownInTheLastEventEdit) {
  Open();
  fakeengine::FireEvent(engine::kDispidOnEvent, {L"10", L"{\"fps\":30}"});
  EXPECT_EQ(ControlText(window, id::kLastEvent), L"10 - {\"fps\":30}");
  fakeengine::FireEvent(engine::kDispidOnEvent, {L"x", L"11"});
  EXPECT_EQ(ControlText(window, id::kLastEvent), L"x - 11");
  EXPECT_EQ(dialog->m_nEncodingState, 0);
}

}  // namespace
}  // namespace desktoptest
