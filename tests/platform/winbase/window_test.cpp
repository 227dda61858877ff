// Windows beyond message queues: classes, geometry with WM_SIZE, visibility,
// text, enumeration of top-level windows and the surface's last frame.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "winbase/window.h"

namespace {

// Filled only by windows that the test's own thread made, so it needs no lock.
std::vector<LPARAM> g_sizes;

// For WM_SIZE, lParam holds the client width in the low word and the height in the high word,
// which is why the test compares it with MAKELONG(width, height).
LRESULT RecordSizes(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SIZE) g_sizes.push_back(lParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

// The list travels as an LPARAM and must outlive the enumeration. Returning TRUE keeps the
// enumeration going; FALSE would end it at the first window.
BOOL Collect(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

// WM_DESTROY as windows see it: the window, and whether its parent was still a window then.
std::mutex g_destroyedLock;
// Written from two threads in the destroy test, hence the lock. The order of the entries is what
// that test checks.
std::vector<std::pair<HWND, bool>> g_destroyed;

LRESULT RecordDestroy(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    std::lock_guard guard(g_destroyedLock);
    // A top-level window has no parent, so it records false; a child records true only if its
    // parent still exists while it handles the message.
    g_destroyed.emplace_back(window, IsWindow(GetParent(window)) != FALSE);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A window of a thread of its own, which pumps until the window goes (or is told to close).
LRESULT RecordDestroyAndQuit(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) DestroyWindow(window);
  // The quit message makes the owning thread's GetMessageW return 0, which ends its loop and lets
  // the test join it.
  if (message == WM_DESTROY) PostQuitMessage(0);
  return RecordDestroy(window, message, wParam, lParam);
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const WNDCLASSEXW windowClass{sizeof(WNDCLASSEXW), 0, &RecordSizes, 0, 0, nullptr, nullptr, nullptr,
                                  nullptr,             nullptr, L"WindowTest", nullptr};
    // Runs before each test with the same class name and procedure; the result is not checked, so
    // a repeat does not stop the test.
    RegisterClassExW(&windowClass);
    g_sizes.clear();
  }
};

TEST_F(WindowTest, ChildGeometryVisibilityAndSizeMessages) {
  HWND parent = CreateWindowExW(0, L"WindowTest", L"Video Preview", WS_VISIBLE, 10, 20, 640, 480, nullptr, nullptr,
                                nullptr, nullptr);
  HWND child = CreateWindowExW(0, L"WindowTest", L"", WS_CHILD, 5, 6, 100, 50, parent, nullptr, nullptr, nullptr);
  ASSERT_TRUE(parent && child);
  RECT rect{};
  ASSERT_TRUE(GetWindowRect(child, &rect));
  // Window rectangles are in screen coordinates: left is 10 + 5 = 15, and bottom is 20 + 6 + 50 =
  // 76.
  EXPECT_EQ(rect.left, 15);
  EXPECT_EQ(rect.bottom, 76);
  EXPECT_FALSE(IsWindowVisible(child));
  // ShowWindow returns the earlier visibility, not success, so FALSE is right for a child that was
  // hidden.
  EXPECT_FALSE(ShowWindow(child, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(child));
  ShowWindow(parent, SW_HIDE);
  // The child is still marked as shown, but a window counts as visible only if its parents are
  // too.
  EXPECT_FALSE(IsWindowVisible(child));
  ASSERT_TRUE(MoveWindow(child, 0, 0, 320, 240, TRUE));
  ASSERT_TRUE(GetClientRect(child, &rect));
  EXPECT_EQ(rect.right, 320);
  // Exactly one entry: neither creating the windows nor showing and hiding them may have sent a
  // WM_SIZE, only the change from 100x50 to 320x240.
  ASSERT_EQ(g_sizes.size(), 1u);
  EXPECT_EQ(g_sizes[0], MAKELONG(320, 240));
  // The zero width and height are ignored because of SWP_NOSIZE; the child keeps its 320x240.
  ASSERT_TRUE(SetWindowPos(child, HWND_TOP, 7, 7, 0, 0, SWP_NOSIZE));
  EXPECT_EQ(g_sizes.size(), 1u);  // a move alone sends no WM_SIZE
  EXPECT_EQ(GetWindowLongPtrW(child, GWL_STYLE) & WS_CHILD, static_cast<LONG_PTR>(WS_CHILD));
  DestroyWindow(child);
  DestroyWindow(parent);
  EXPECT_FALSE(GetWindowRect(parent, &rect));
}

TEST_F(WindowTest, DestroyingAWindowDestroysItsChildrenAfterIt) {
  for (auto [name, procedure] :
       {std::pair{L"DestroyTest", &RecordDestroy}, {L"DestroyTestQuit", &RecordDestroyAndQuit}}) {
    const WNDCLASSEXW windowClass{
        sizeof(WNDCLASSEXW), 0, procedure, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, name, nullptr};
    RegisterClassExW(&windowClass);
  }
  const auto create = [](const wchar_t* windowClass, HWND parent) {
    return CreateWindowExW(0, windowClass, L"", parent ? WS_CHILD : 0, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
  };
  g_destroyed.clear();
  HWND parent = create(L"DestroyTest", nullptr);
  HWND child = create(L"DestroyTest", parent);
  HWND grandchild = create(L"DestroyTest", child);
  HWND unrelated = create(L"DestroyTest", nullptr);
  ASSERT_TRUE(parent && child && grandchild && unrelated);
  // A child another thread made, which that thread pumps.
  std::promise<HWND> made;
  // A window belongs to the thread that creates it, so the create call has to run here and not on
  // the test's thread.
  std::thread owner([&] {
    made.set_value(create(L"DestroyTestQuit", parent));
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  });
  // Waiting for the handle also fixes the creation order: this child comes after `child`, and the
  // expected list depends on that.
  HWND otherThreads = made.get_future().get();
  ASSERT_TRUE(otherThreads);

  EXPECT_TRUE(DestroyWindow(parent));
  if (IsWindow(otherThreads)) PostMessageW(otherThreads, WM_CLOSE, 0, 0);  // ends the thread when it was left
  // After the join no other thread writes to g_destroyed, so it can be read below without the
  // lock.
  owner.join();
  // Parents come before their children, and a child's whole branch before its next sibling: the
  // grandchild precedes the child made later by the other thread.
  const std::vector<std::pair<HWND, bool>> expected{
      {parent, false}, {child, true}, {grandchild, true}, {otherThreads, true}};
  EXPECT_EQ(g_destroyed, expected);
  for (HWND gone : {parent, child, grandchild, otherThreads}) EXPECT_FALSE(IsWindow(gone));
  EXPECT_TRUE(IsWindow(unrelated));
  DestroyWindow(unrelated);
}

TEST_F(WindowTest, EnumWindowsListsTopLevelWindowsWithTheirText) {
  HWND top = CreateWindowExW(0, L"WindowTest", L"Tavoran", 0, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExW(0, L"WindowTest", L"child", WS_CHILD, 0, 0, 64, 64, top, nullptr, nullptr, nullptr);
  // A parent of HWND_MESSAGE makes a message-only window, which has no place among the top-level
  // ones.
  HWND hidden = CreateWindowExW(0, L"WindowTest", L"msg", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  std::vector<HWND> listed;
  EnumWindows(&Collect, reinterpret_cast<LPARAM>(&listed));
  EXPECT_NE(std::find(listed.begin(), listed.end(), top), listed.end());
  EXPECT_EQ(std::find(listed.begin(), listed.end(), child), listed.end());
  EXPECT_EQ(std::find(listed.begin(), listed.end(), hidden), listed.end());
  wchar_t text[8];
  // The size of 4 includes the terminator, so three characters of the title fit.
  EXPECT_EQ(GetWindowTextW(top, text, 4), 3);  // cut to the buffer
  EXPECT_STREQ(text, L"Tav");
  EXPECT_EQ(GetParent(GetConsoleWindow()), nullptr);
  EXPECT_TRUE(IsWindow(GetConsoleWindow()));
  DestroyWindow(hidden);
  DestroyWindow(child);
  DestroyWindow(top);
}

TEST_F(WindowTest, SurfaceKeepsTheLastFrame) {
  HWND window = CreateWindowExW(0, L"WindowTest", L"", 0, 0, 0, 2, 1, nullptr, nullptr, nullptr, nullptr);
  winbase::WindowFrame frame;
  // A window that was never given a frame reports failure rather than an empty picture.
  EXPECT_FALSE(winbase::GetWindowFrame(window, &frame));
  // Two pixels of four bytes each, so index 4 checked below is the first byte of the second pixel.
  ASSERT_TRUE(winbase::SetWindowFrame(window, {2, 1, {1, 2, 3, 0, 4, 5, 6, 0}}));
  ASSERT_TRUE(winbase::GetWindowFrame(window, &frame));
  EXPECT_EQ(frame.pixels[4], 4);
  DestroyWindow(window);
  EXPECT_FALSE(winbase::SetWindowFrame(window, {2, 1, {}}));
}

}  // namespace
