// The window list's enumeration and lookups.
#include "engine/pipeline/window_list.h"

#include "engine/pipeline/desktop_display.h"

namespace engine {
namespace {

// The title buffer's length, its terminator included.
constexpr std::size_t kTitleBufferLength = 520;
// 519 characters, the buffer length less its terminator.
constexpr std::size_t kTitleLength = kTitleBufferLength - 1;
constexpr LONG kMinimumCaptureSize = 64;

// Both sides must reach the minimum: 64 x 64 passes, 400 x 63 does not. An empty or inverted
// rectangle fails as well.
bool IsCapturableSize(const RECT& rect) {
  const LONG width = rect.right - rect.left;
  const LONG height = rect.bottom - rect.top;
  return width > 0 && height > 0 && height >= kMinimumCaptureSize && width >= kMinimumCaptureSize;
}

// Case-sensitive, and matches anywhere in the title. An empty `part` matches every title, which is
// why the caller tests the exclusion for emptiness first.
bool Contains(const std::wstring& title, const std::wstring& part) { return title.find(part) != std::wstring::npos; }

}  // namespace

std::vector<ListedWindow> SelectCapturableWindows(xwindows::XDisplay& display,
                                                  const std::vector<xwindows::WindowId>& candidates,
                                                  const std::wstring& exclusion) {
  std::vector<ListedWindow> listed;
  for (const xwindows::WindowId window : candidates) {
    if (!display.IsViewable(window)) continue;
    const std::optional<RECT> rect = display.FrameRectangle(window);
    if (!rect || !IsCapturableSize(*rect)) continue;
    // The exclusions apply to the title listed, also when it is WM_NAME:
    // many X clients set no other.
    std::wstring title = display.Title(window, kTitleLength);
    if (title.empty()) title = display.InternalTitle(window, kTitleLength);
    if (title.empty()) continue;
    if (Contains(title, L"Program Manager")) continue;
    if (!exclusion.empty() && Contains(title, exclusion)) continue;
    // The title is moved out here, so checks that read it must stay above this line.
    listed.push_back({std::move(title), window});
  }
  return listed;
}

CWindowList::CWindowList() { Refresh(); }

// Clears and copies under the lock, reads the display without it, then takes it again to store.
// Readers are not blocked by the display, but may see an empty list meanwhile.
void CWindowList::Refresh() {
  std::wstring exclusion;
  {
    std::lock_guard guard(lock_);
    windows_.clear();
    exclusion = exclusion_;
  }
  const std::unique_ptr<xwindows::XDisplay> display = OpenDesktopDisplay("the window list is empty");
  if (!display) return;
  std::vector<ListedWindow> listed = SelectCapturableWindows(*display, display->TopLevelWindows(), exclusion);
  std::lock_guard guard(lock_);
  windows_ = std::move(listed);
}

int CWindowList::GetCount() const {
  std::lock_guard guard(lock_);
  return static_cast<int>(windows_.size());
}

// Returns a copy, so the text stays valid after a later Refresh.
std::wstring CWindowList::GetCaption(int index) const {
  std::lock_guard guard(lock_);
  if (index < 0 || static_cast<std::size_t>(index) >= windows_.size()) return {};
  return windows_[index].title;
}

// An index counts only for the current list. The lock is released between calls, so a Refresh
// between GetCaption and this one can make the same index mean another window.
xwindows::WindowId CWindowList::GetWindowHandle(int index) const {
  std::lock_guard guard(lock_);
  if (index < 0 || static_cast<std::size_t>(index) >= windows_.size()) return 0;
  return windows_[index].handle;
}

void CWindowList::SetExclusionText(std::wstring text) {
  std::lock_guard guard(lock_);
  exclusion_ = std::move(text);
}

}  // namespace engine
