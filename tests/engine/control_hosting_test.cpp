// The engine control hosted in a dialog: in-place activation makes the
// control window a child of the dialog's slot (WM_INITDIALOG with its log
// lines), the slot's size reaches the preview renderer, the preview of the
// synthetic devices is drawn on the control window's surface, and events
// reach the dialog's sink on its thread.
#include <set>
#include <thread>

#include "com/builtin_classes.h"
#include "common/event_callback.h"
#include "engine/control/engine_control.h"
#include "engine_fixture.h"
#include "hosting_fixture.h"
#include "support/wait_until.h"
#include "ui/control_host.h"
#include "ui/dispatch_client.h"
#include "winbase/guid.h"
#include "winbase/text.h"

namespace enginetest {
namespace {

class ControlHostingTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    com::RegisterBuiltinClasses(kControlClass);
    const ui::DialogTemplate host = HostTemplate(L"Host");
    dialog_ = CreateDialogIndirectParamW(nullptr, &host, nullptr, &HostProc, 0);
    ASSERT_TRUE(dialog_);
    ShowWindow(dialog_, SW_SHOW);
    slot_ = GetDlgItem(dialog_, kSlotId);
    control_ = CComQIPtr<IDispatch>(ui::HostedControl(dialog_, kSlotId));
    ASSERT_TRUE(control_);
    window_ = ui::HostedControlWindow(slot_);
    ASSERT_TRUE(window_);
  }
  void TearDown() override {
    sink_.Disconnect();
    control_.Release();
    if (dialog_) DestroyWindow(dialog_);
    com::RemoveBuiltinClasses(kControlClass);  // other tests find the control through the registry
    EngineTest::TearDown();
  }

  CComVariant Call(const wchar_t* name, std::vector<CComVariant> arguments = {}, WORD flags = DISPATCH_METHOD) {
    return CallByName(control_, name, std::move(arguments), flags);
  }

  HWND dialog_ = nullptr;
  HWND slot_ = nullptr;
  HWND window_ = nullptr;
  CComPtr<IDispatch> control_;
  ui::EventSink sink_{IID_IRTMPActiveXEvents};
};

TEST_F(ControlHostingTest, ActivationMakesTheControlWindowAChildOfTheSlot) {
  EXPECT_EQ(GetParent(window_), slot_);
  EXPECT_TRUE(IsWindowVisible(window_));
  RECT slot{}, window{};
  GetClientRect(slot_, &slot);
  GetClientRect(window_, &window);
  EXPECT_EQ(window.right, slot.right);
  EXPECT_EQ(window.bottom, slot.bottom);
  EXPECT_TRUE(InOrder(LogText(), {"Plugin: InitDialog", "GetBrowser", "Not running in a browser"}));
  // A new size of the slot reaches the control window.
  MoveWindow(slot_, 0, 0, 200, 100, TRUE);
  GetClientRect(window_, &window);
  EXPECT_EQ(window.right, 200);
  EXPECT_EQ(window.bottom, 100);
  // Destroying the dialog deactivates the control first: its window lives on with it, hidden.
  DestroyWindow(dialog_);
  dialog_ = nullptr;
  EXPECT_TRUE(IsWindow(window_));
  EXPECT_FALSE(IsWindowVisible(window_));
}

TEST_F(ControlHostingTest, TheSlotPreviewsTheSyntheticDevicesAndEventsReachTheUiThread) {
  std::vector<std::pair<std::wstring, std::thread::id>> events;
  sink_.On(engine::kDispidOnEvent, [&](const std::vector<CComVariant>& arguments) {
    events.emplace_back(arguments.at(0).bstrVal, std::this_thread::get_id());
  });
  std::vector<std::wstring> clicks;
  sink_.On(engine::kDispidOnLMouseDown, [&](const std::vector<CComVariant>& arguments) {
    clicks.push_back(std::to_wstring(arguments.at(0).lVal) + L"," + std::to_wstring(arguments.at(1).lVal));
  });
  ASSERT_EQ(sink_.Connect(control_), S_OK);
  Call(L"InitEncoder");
  Call(L"SetConfig", {CComVariant(L"LoadLibraryPath"), CComVariant(winbase::ToWide(ORVA_BUILD_LIB_DIR).c_str())});
  Call(L"StartPreview");
  // The renderer keeps the pattern's frames at their own size; a front end scales them to the window.
  winbase::WindowFrame frame;
  ASSERT_TRUE(orvatest::WaitUntil([&] {
    ui::PumpWaitingMessages();
    return winbase::GetWindowFrame(window_, &frame);
  }));
  EXPECT_EQ(frame.width, 320);
  EXPECT_EQ(frame.height, 240);
  // The pattern's colour bars across the top row (top-down, B G R x).
  std::set<int> colours;
  for (int x = 2; x < frame.width; x += 4) {
    const BYTE* pixel = &frame.pixels[static_cast<size_t>(x) * 4];
    int colour = 0;
    for (int channel = 0; channel < 3; ++channel) colour = colour * 2 + (pixel[channel] > 120 ? 1 : 0);
    colours.insert(colour);
  }
  EXPECT_GE(colours.size(), 6u);

  std::thread([] { OnEvent(L"ClipStarted", L"%s", L"intro.mp4"); }).join();
  ASSERT_TRUE(WaitUntil([&] {
    ui::PumpWaitingMessages();
    return !events.empty();
  }));
  EXPECT_EQ(events[0].first, L"ClipStarted");
  EXPECT_EQ(events[0].second, std::this_thread::get_id());
  SendMessageW(slot_, WM_LBUTTONDOWN, 0, MAKELONG(12, 34));  // the slot forwards the mouse
  EXPECT_EQ(clicks, std::vector<std::wstring>{L"12,34"});
  Call(L"StopPreview");
}

TEST_F(ControlHostingTest, AFailingCallRaisesItsDescription) {
  try {
    Call(L"DestinationURL", {CComVariant(L"nonsense://x")}, DISPATCH_PROPERTYPUT);
    ADD_FAILURE() << "no exception";
  } catch (const ui::DispatchException& e) {
    EXPECT_EQ(e.m_scError, static_cast<HRESULT>(0x80040240));
    EXPECT_EQ(e.m_strDescription, L"DestinationUrl failed / illegal output stream type.");
    EXPECT_EQ(e.m_strSource, L"castengine.RTMPActiveX.1");
  }
}

TEST(ControlHostingFailureTest, AClassThatCannotBeMadeLeavesItsSlotEmpty) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ui::DialogTemplate host{L"Host", 100, 60};
  host.items = {{kSlotId, L"{00000000-1111-2222-3333-444444444444}", L"", 5, 5, 80, 40},
                {kSlotId + 1, L"{not a class id}", L"", 5, 5, 80, 40}};
  HWND dialog = CreateDialogIndirectParamW(nullptr, &host, nullptr, &HostProc, 0);
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(GetDlgItem(dialog, kSlotId));
  EXPECT_EQ(ui::HostedControl(dialog, kSlotId), nullptr);
  EXPECT_EQ(ui::HostedControl(dialog, kSlotId + 1), nullptr);
  EXPECT_EQ(ui::HostedControlWindow(GetDlgItem(dialog, kSlotId)), nullptr);
  DestroyWindow(dialog);
  CoUninitialize();
}

}  // namespace
}  // namespace enginetest
