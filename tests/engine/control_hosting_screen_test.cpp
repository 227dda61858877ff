// The hosted engine control on a real screen: the dialog's slot shows the
// control window's frames (the synthetic pattern), as a screenshot reads them.

#include <set>

#include "com/builtin_classes.h"
#include "engine/control/engine_control.h"
#include "engine_fixture.h"
#include "hosting_fixture.h"
#include "native_session.h"
#include "ui/control_host.h"
#include "ui/dispatch_client.h"
#include "ui_wx/wx_ui.h"
#include "winbase/guid.h"
#include "winbase/text.h"

// The platform's headers come before wxWidgets': GTK's headers define TRUE and FALSE as macros.
#include <wx/app.h>

namespace enginetest {
namespace {

class ControlHostingScreenTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
#if defined(__SANITIZE_THREAD__)
    // Under ThreadSanitizer the slot did not show the control window's frame
    // within the long bound; the screen comparison runs in the other builds.
    GTEST_SKIP() << "the screen comparison does not run under ThreadSanitizer";
#endif
    if (!ui_wx_test::NativeSession()) GTEST_SKIP() << "no X display could be started";
    com::RegisterBuiltinClasses(kControlClass);
  }
  void TearDown() override {
    com::RemoveBuiltinClasses(kControlClass);
    EngineTest::TearDown();
  }
};

// The slot's pixels against the control window's last frame scaled to the
// slot, sampled inside the bars (away from their edges, which move): most
// samples agree within a bound, and the screen shows the bars' colours.
TEST_F(ControlHostingScreenTest, TheSlotShowsTheControlWindowsFrames) {
  ui::DialogTemplate host = HostTemplate(L"Hosted preview");
  host.style |= WS_VISIBLE;
  HWND dialog = CreateDialogIndirectParamW(nullptr, &host, nullptr, &HostProc, 0);
  ASSERT_TRUE(dialog);
  CComQIPtr<IDispatch> control(ui::HostedControl(dialog, kSlotId));
  ASSERT_TRUE(control);
  HWND window = ui::HostedControlWindow(GetDlgItem(dialog, kSlotId));
  CallByName(control, L"InitEncoder");
  CallByName(control, L"SetConfig",
             {CComVariant(L"LoadLibraryPath"), CComVariant(winbase::ToWide(ORVA_BUILD_LIB_DIR).c_str())});
  CallByName(control, L"StartPreview");
  winbase::WindowFrame frame;
  ASSERT_TRUE(ui_wx_test::PumpUntil([&] { return winbase::GetWindowFrame(window, &frame); }));
  CallByName(control, L"StopPreview");  // the last frame stays on the window
  ASSERT_TRUE(winbase::GetWindowFrame(window, &frame));
  wxWindow* surface = ui_wx::NativeWidgetOf(window);
  ASSERT_TRUE(surface);
  ASSERT_TRUE(ui_wx_test::PumpUntil([&] { return surface->IsShownOnScreen(); }));
  const wxRect area = surface->GetScreenRect();
  std::optional<orvatest::RgbImage> shot;
  int agreeing = 0, samples = 0;
  std::set<int> colours;
  // The surface repaints within a refresh or two; the bound only ends a failing test.
  ASSERT_TRUE(ui_wx_test::PumpUntil([&] {
    shot = ui_wx_test::NativeSession()->Capture(area.x, area.y, area.width, area.height);
    if (!shot) return false;
    agreeing = samples = 0;
    colours.clear();
    for (int y = area.height / 16; y < area.height / 3; y += area.height / 16) {
      for (int x = area.width / 32; x < area.width; x += area.width / 16) {
        const int fx = x * frame.width / area.width, fy = y * frame.height / area.height;
        const BYTE* expected = &frame.pixels[(static_cast<size_t>(fy) * frame.width + fx) * 4];
        const uint8_t* seen = shot->At(x, y);
        const int difference =
            std::abs(seen[0] - expected[2]) + std::abs(seen[1] - expected[1]) + std::abs(seen[2] - expected[0]);
        agreeing += difference <= 48 ? 1 : 0;
        ++samples;
        colours.insert((seen[0] > 120) * 4 + (seen[1] > 120) * 2 + (seen[2] > 120));
      }
    }
    return agreeing * 10 >= samples * 9;
  })) << agreeing
      << " of " << samples << " samples agree";
  EXPECT_GE(colours.size(), 6u);
  DestroyWindow(dialog);
}

}  // namespace
}  // namespace enginetest
