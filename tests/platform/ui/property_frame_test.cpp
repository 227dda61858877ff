// The property frame headless over a toy page built on CBasePropertyPage:
// the order of the page's calls, Apply by the frame's policy, a page class
// that cannot be made, and a frame asked for by another thread.
#include "ui/property_frame.h"

#include <gtest/gtest.h>

#include <thread>

#include "com/apartment.h"
#include "com/builtin_classes.h"
#include "com/cocreate.h"
#include "support/toy_page.h"
#include "ui/headless.h"
#include "ui/input.h"
#include "ui/ui_thread.h"

namespace {

using ui_test::CLSID_ToyPage;
constexpr int kNameEdit = ui_test::kToyPageEdit;
constexpr CLSID CLSID_MissingPage = {0x6b1d2e50, 0x3a1f, 0x4c55, {0x9e, 0x61, 0x2c, 0x7f, 0x0c, 0x8d, 0x1a, 0x02}};
// Refers to the vector inside ToyPageCalls(), whose function-local static is built on first call,
// so this binding holds whatever order the files' globals are initialised in.
std::vector<std::string>& g_calls = ui_test::ToyPageCalls().calls;

// Each test starts with an empty call log and no modal script, and with the toy page's class
// registered, so that the frame can create the page from its CLSID.
class PropertyFrameTest : public testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    g_calls.clear();
    ui::HeadlessFrontEnd::Instance().ClearScript();
    com::RegisterBuiltinClasses(ui_test::kToyPageClass);
  }
  void TearDown() override {
    com::RemoveBuiltinClasses(ui_test::kToyPageClass);
    ui::HeadlessFrontEnd::Instance().ClearScript();
    // The policy test leaves this at false, and the setting outlives the fixture, so it is put
    // back for the tests that follow.
    ui::SetHeadlessFrameApplies(true);
    CoUninitialize();
  }
  // What the frame shows the page: one object.
  HRESULT ShowFrame(std::vector<CLSID> pages) {
    IUnknown* object = &object_;
    return OleCreatePropertyFrame(nullptr, 30, 30, L"Toy", 1, &object, static_cast<ULONG>(pages.size()), pages.data(),
                                  0, 0, nullptr);
  }

 private:
  // A member of the fixture, so its lifetime is not counted: AddRef and Release return fixed
  // numbers and nothing deletes it.
  struct Object final : IUnknown {
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
  } object_;
};

TEST_F(PropertyFrameTest, TypingMakesThePageDirtyAndOkAppliesIt) {
  HWND applyButton = nullptr;
  bool applyEnabledBefore = true;
  bool applyEnabledAfter = false;
  ui::HeadlessFrontEnd::Instance().SetModalScript([&](HWND frame) {
    applyButton = GetDlgItem(frame, kFrameApplyId);
    applyEnabledBefore = IsWindowEnabled(applyButton);
    // Relies on the page's window being the last of the frame's children.
    HWND page = winbase::ChildWindows(frame).back();
    ui::input::Type(GetDlgItem(page, kNameEdit), L"x");
    applyEnabledAfter = IsWindowEnabled(applyButton);
    ui::input::Click(GetDlgItem(frame, IDOK));
  });
  EXPECT_EQ(ShowFrame({CLSID_ToyPage}), S_OK);
  EXPECT_FALSE(applyEnabledBefore);
  EXPECT_TRUE(applyEnabledAfter);
  // One typed character gives one "dirty", and Apply has to come while the page is still active,
  // before Deactivate.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"Connect", "Activate", "dirty", "Apply", "Deactivate", "Disconnect"}));
}

TEST_F(PropertyFrameTest, PolicyDecidesWhetherAHeadlessFrameApplies) {
  for (bool applies : {true, false}) {
    g_calls.clear();
    ui::SetHeadlessFrameApplies(applies);
    EXPECT_EQ(ShowFrame({CLSID_ToyPage}), S_OK);
    // Nothing was typed: the page is clean, so even OK applies nothing.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"Connect", "Activate", "Deactivate", "Disconnect"}));
  }
}

TEST_F(PropertyFrameTest, CancelDoesNotApplyADirtyPage) {
  ui::HeadlessFrontEnd::Instance().SetModalScript([&](HWND frame) {
    ui::input::Type(GetDlgItem(winbase::ChildWindows(frame).back(), kNameEdit), L"x");
    ui::input::Click(GetDlgItem(frame, IDCANCEL));
  });
  EXPECT_EQ(ShowFrame({CLSID_ToyPage}), S_OK);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"Connect", "Activate", "dirty", "Deactivate", "Disconnect"}));
}

TEST_F(PropertyFrameTest, APageThatCannotBeMadeIsLeftOut) {
  // The missing page's CLSID is registered nowhere; the frame skips it and still reports S_OK,
  // even when no page is left.
  EXPECT_EQ(ShowFrame({CLSID_MissingPage, CLSID_ToyPage}), S_OK);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"Connect", "Activate", "Deactivate", "Disconnect"}));
  g_calls.clear();
  EXPECT_EQ(ShowFrame({CLSID_MissingPage}), S_OK);
  EXPECT_TRUE(g_calls.empty());
  // One page is announced but the array of class ids is null.
  EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, nullptr, 0, nullptr, 1, nullptr, 0, 0, nullptr), E_POINTER);
}

TEST_F(PropertyFrameTest, AFrameAskedForByAWorkerRunsOnTheUiThread) {
  ui::BindUiThread();
  // Gives the worker something to post to: without a message at the end, GetMessageW could go on
  // blocking after done is set.
  HWND wake = winbase::CreateMessageWindow(&DefWindowProcW, nullptr);
  HRESULT hr = E_FAIL;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    CoInitialize(nullptr);
    hr = ShowFrame({CLSID_ToyPage});
    CoUninitialize();
    done = true;
    PostMessageW(wake, WM_NULL, 0, 0);
  });
  // The worker's ShowFrame is carried out on this thread, so this thread must keep pumping until
  // the call returns; joining at once would leave both waiting.
  MSG message;
  while (!done && GetMessageW(&message, nullptr, 0, 0) > 0) ui::ProcessMessage(&message);
  // hr is a plain variable written by the worker, so it is read only after the join.
  worker.join();
  DestroyWindow(wake);
  ui::UnbindUiThread();
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(ui_test::ToyPageCalls().activatedOn, std::this_thread::get_id());
}

}  // namespace
