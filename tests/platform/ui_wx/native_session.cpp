/*
 * Starts one X display and front end on first use and drives widgets with real pointer events. A
 * failed start is kept as null, so later callers get null without a retry. ClickAt only sends the
 * event; PumpUntil must then run the GTK loop before a widget can react.
 */
#include "native_session.h"

#include <glib.h>

#include <memory>
#include <thread>

#include "support/wait_until.h"
#include "ui_wx/wx_ui.h"

namespace ui_wx_test {

orvatest::XvfbDisplay* NativeSession() {
  static std::unique_ptr<orvatest::XvfbDisplay> display = [] {
    auto started = std::make_unique<orvatest::XvfbDisplay>();
    if (started->Started()) started->UseForGtk();
    if (!started->Started() || !ui_wx::Start("test_ui_wx")) started.reset();
    return started;
  }();
  return display.get();
}

bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The iteration does not block, so a short sleep when nothing was dispatched keeps the wait
    // from spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

wxPoint ScreenCentre(wxWindow* widget) {
  const wxRect rect = widget->GetScreenRect();
  return wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2);
}

void ClickAt(wxPoint at, int button) {
  NativeSession()->Xdotool("mousemove --sync " + std::to_string(at.x) + " " + std::to_string(at.y) + " click " +
                           std::to_string(button));
}

}  // namespace ui_wx_test
