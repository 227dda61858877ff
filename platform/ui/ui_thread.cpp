/*
 * Marks a thread as the UI thread by a window it owns, and runs other threads' work by sending
 * that window a message whose lParam points at the caller's function.
 */
#include "ui/ui_thread.h"

#include <atomic>

#include "winbase/message.h"

namespace ui {
namespace {

constexpr UINT kRunWork = WM_APP + 0x3F00;
std::atomic<HWND> g_uiWindow{nullptr};

LRESULT UiThreadProc(HWND, UINT message, WPARAM, LPARAM lParam) {
  if (message != kRunWork) return 0;
  (*reinterpret_cast<const std::function<void()>*>(lParam))();
  return 1;
}

}  // namespace

void BindUiThread() {
  HWND window = winbase::CreateMessageWindow(&UiThreadProc, nullptr);
  if (HWND previous = g_uiWindow.exchange(window)) DestroyWindow(previous);
}

void UnbindUiThread() {
  if (HWND previous = g_uiWindow.exchange(nullptr)) DestroyWindow(previous);
}

bool OnUiThread() {
  HWND window = g_uiWindow.load();
  return !window || winbase::IsOwnedByCaller(window);
}

bool RunOnUiThread(const std::function<void()>& work) {
  HWND window = g_uiWindow.load();
  if (!window || winbase::IsOwnedByCaller(window)) {
    work();
    return true;
  }
  // The send waits for the work, so the pointer stays valid; UiThreadProc answers 1 once it ran.
  return SendMessageW(window, kRunWork, 0, reinterpret_cast<LPARAM>(&work)) == 1;
}

}  // namespace ui
