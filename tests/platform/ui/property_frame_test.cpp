// The property frame headless over a toy page built on CBasePropertyPage:
// the order of the page's calls, Apply by the frame's policy, a page class
// that cannot be made, and a frame asked for by another thread.
#include <gtest/gtest.h>

#include <thread>

#include "com/apartment.h"
#include "com/builtin_classes.h"
#include "com/cocreate.h"
#include "strmbase/cprop.h"
#include "ui/headless.h"
#include "ui/input.h"
#include "ui/property_frame.h"
#include "ui/ui_thread.h"

namespace {

constexpr int kNameEdit = 1001;
// {6B1D2E50-3A1F-4C55-9E61-2C7F0C8D1A01}
constexpr CLSID CLSID_ToyPage = {0x6b1d2e50, 0x3a1f, 0x4c55, {0x9e, 0x61, 0x2c, 0x7f, 0x0c, 0x8d, 0x1a, 0x01}};
constexpr CLSID CLSID_MissingPage = {0x6b1d2e50, 0x3a1f, 0x4c55, {0x9e, 0x61, 0x2c, 0x7f, 0x0c, 0x8d, 0x1a, 0x02}};

std::vector<std::string> g_calls;
std::thread::id g_pageThread;

class ToyPage final : public CBasePropertyPage {
 public:
  static CUnknown* Create(IUnknown* outer, HRESULT* hr) {
    *hr = S_OK;
    return new ToyPage(outer);
  }
  explicit ToyPage(IUnknown* outer)
      : CBasePropertyPage(L"toy page", outer,
                          ui::DialogTemplate{L"", 150, 60, WS_CHILD, 0, L"MS Shell Dlg", 8,
                                             {{kNameEdit, WC_EDITW, L"", 5, 5, 100, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP}}},
                          L"Main") {}

  HRESULT OnConnect(IUnknown*) override { return Record("Connect"); }
  HRESULT OnDisconnect() override { return Record("Disconnect"); }
  HRESULT OnActivate() override {
    g_pageThread = std::this_thread::get_id();
    return Record("Activate");
  }
  HRESULT OnDeactivate() override { return Record("Deactivate"); }
  HRESULT OnApplyChanges() override { return Record("Apply"); }
  INT_PTR OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE && !m_bDirty) {
      Record("dirty");
      SetDirty();
      return TRUE;
    }
    return CBasePropertyPage::OnReceiveMessage(dialog, message, wParam, lParam);
  }

 private:
  static HRESULT Record(const char* call) {
    g_calls.push_back(call);
    return S_OK;
  }
};

const com::ClassEntry kPageClass[] = {{CLSID_ToyPage, L"toy page", &ToyPage::Create}};

class PropertyFrameTest : public testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    g_calls.clear();
    ui::HeadlessFrontEnd::Instance().ClearScript();
    com::RegisterBuiltinClasses(kPageClass);
  }
  void TearDown() override {
    com::RemoveBuiltinClasses(kPageClass);
    ui::HeadlessFrontEnd::Instance().ClearScript();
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
    HWND page = winbase::ChildWindows(frame).back();
    ui::input::Type(GetDlgItem(page, kNameEdit), L"x");
    applyEnabledAfter = IsWindowEnabled(applyButton);
    ui::input::Click(GetDlgItem(frame, IDOK));
  });
  EXPECT_EQ(ShowFrame({CLSID_ToyPage}), S_OK);
  EXPECT_FALSE(applyEnabledBefore);
  EXPECT_TRUE(applyEnabledAfter);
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
  EXPECT_EQ(ShowFrame({CLSID_MissingPage, CLSID_ToyPage}), S_OK);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"Connect", "Activate", "Deactivate", "Disconnect"}));
  g_calls.clear();
  EXPECT_EQ(ShowFrame({CLSID_MissingPage}), S_OK);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, nullptr, 0, nullptr, 1, nullptr, 0, 0, nullptr), E_POINTER);
}

TEST_F(PropertyFrameTest, AFrameAskedForByAWorkerRunsOnTheUiThread) {
  ui::BindUiThread();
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
  MSG message;
  while (!done && GetMessageW(&message, nullptr, 0, 0) > 0) ui::ProcessMessage(&message);
  worker.join();
  DestroyWindow(wake);
  ui::UnbindUiThread();
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(g_pageThread, std::this_thread::get_id());
}

}  // namespace
