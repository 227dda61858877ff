// The window finder's dialog entry, its search, and the highlight and repaint
// of a window.
//
// Threads: any thread; the finder's lock (FinderState::lock) is taken by each
// search function and released before it returns. It guards the found
// window, the searching flag and the search's display connection (which
// holds the pointer grab). A highlight or repaint outside a search uses a
// connection of its own and takes no lock.
#include "engine/pipeline/window_finder.h"

#include <memory>
#include <mutex>

#include "common/debuglog.h"
#include "engine/pipeline/desktop_display.h"
#include "winbase/error.h"

namespace engine {
namespace {

using xwindows::WindowId;
using xwindows::XDisplay;

// The highlight pen: solid, 16 pixels wide, red.
constexpr int kHighlightWidth = 16;
constexpr BYTE kHighlightRed = 255;
// Where the pointer lands on the finder tool when a search begins.
constexpr LONG kToolGripX = 15;
constexpr LONG kToolGripY = 18;
// The dialog's template is not part of this build (ERROR_RESOURCE_NAME_NOT_FOUND).
constexpr DWORD kDialogTemplateMissing = 1814;

struct FinderState {
  std::mutex lock;
  WindowId found = 0;
  bool searching = false;
  WindowId finderWindow = 0;
  std::unique_ptr<XDisplay> display;  // the search's connection, which holds the grab
};

FinderState& Finder() {
  static FinderState state;
  return state;
}

void Highlight(XDisplay& display, WindowId window) {
  if (window == 0) return;
  const std::optional<RECT> rect = display.FrameRectangle(window);
  if (!rect) return;
  display.DrawFrame(window, rect->right - rect->left, rect->bottom - rect->top, kHighlightWidth, kHighlightRed, 0, 0);
}

// Whether the search takes `window`: a window that is still there, not the
// found one already, not the finder's own, with a parent that is neither the
// finder's window nor the root (a top-level window counts as one without a parent).
bool IsSearchCandidate(XDisplay& display, const FinderState& state, WindowId window) {
  if (window == 0 || window == state.found || window == state.finderWindow) return false;
  const std::optional<WindowId> parent = display.Parent(window);
  return parent && *parent != 0 && *parent != display.Root() && *parent != state.finderWindow;
}

void UpdateSearch(FinderState& state) {
  XDisplay& display = *state.display;
  const WindowId window = display.QueryPointer().window;
  if (!IsSearchCandidate(display, state, window)) return;
  if (state.found) display.Repaint(state.found);
  state.found = window;
  Highlight(display, window);
}

void EndSearch(FinderState& state) {
  if (!state.searching) return;
  state.display->Repaint(state.found);
  state.display->UngrabPointer();
  state.display.reset();
  state.searching = false;
}

}  // namespace

int WindowFinder_Start(HWND) {
  // The dialog comes with the user interface layer; until then it cannot be shown.
  ::SetLastError(kDialogTemplateMissing);
  orvaDbgLog(TRACE, 1, L"WindowFinder_Start %d %d", -1, static_cast<int>(kDialogTemplateMissing));
  return -1;
}

int WindowFinder_FreeResources() { return 1; }

void WindowFinder_HighlightWindow(WindowId window) {
  if (window == 0) return;
  if (const auto display = OpenDesktopDisplay("no window is highlighted")) Highlight(*display, window);
}

void WindowFinder_RefreshWindow(WindowId window) {
  if (const auto display = OpenDesktopDisplay("no window is repainted")) display->Repaint(window);
}

WindowId FoundWindow() {
  FinderState& state = Finder();
  std::lock_guard guard(state.lock);
  return state.found;
}

bool IsSearchingForWindow() {
  FinderState& state = Finder();
  std::lock_guard guard(state.lock);
  return state.searching;
}

bool BeginWindowSearch(WindowId finderWindow, const RECT* tool) {
  FinderState& state = Finder();
  std::lock_guard guard(state.lock);
  if (state.searching) return false;
  state.display = OpenDesktopDisplay("no window can be searched for");
  if (!state.display) return false;
  state.searching = true;
  state.finderWindow = finderWindow;
  if (tool) state.display->WarpPointer(tool->left + kToolGripX, tool->top + kToolGripY);
  if (!state.display->GrabPointer()) orvaDbgLogA(TRACE, 1, "window search: another client holds the pointer");
  return true;
}

void EndWindowSearch() {
  FinderState& state = Finder();
  std::lock_guard guard(state.lock);
  EndSearch(state);
}

bool HandleWindowSearchEvents() {
  FinderState& state = Finder();
  std::lock_guard guard(state.lock);
  if (!state.searching) return false;
  bool moved = false;
  bool released = false;
  for (const xwindows::PointerEvent event : state.display->TakePointerEvents()) {
    moved |= event == xwindows::PointerEvent::kMotion;
    released |= event == xwindows::PointerEvent::kButtonRelease;
  }
  if (moved) UpdateSearch(state);
  // A search whose display went away ends: no release will ever come.
  if (state.display->IsLost()) orvaDbgLogA(TRACE, 1, "window search: the display connection was lost");
  if (released || state.display->IsLost()) EndSearch(state);
  return state.searching;
}

}  // namespace engine
