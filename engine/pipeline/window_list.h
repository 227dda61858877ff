// CWindowList: the visible top-level windows of the desktop with their
// titles, from which the host picks the window a screen capture takes, by
// index. A window's handle is its X window id.
//
// Threads: any thread may call it; the list and the exclusion text are under
// the list's own lock (a leaf lock), and the display is read outside it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "xwindows/x_display.h"

namespace engine {

struct ListedWindow {
  std::wstring title;
  xwindows::WindowId handle = 0;
};

// The capture rules: of `candidates` (in their order), the windows that are
// viewable, at least 64 x 64 pixels and titled (by _NET_WM_NAME, else
// WM_NAME), with a title that contains neither "Program Manager" nor a
// non-empty `exclusion`. A window that is gone by the time it is read is skipped.
std::vector<ListedWindow> SelectCapturableWindows(xwindows::XDisplay& display,
                                                  const std::vector<xwindows::WindowId>& candidates,
                                                  const std::wstring& exclusion);

class CWindowList {
 public:
  // Enumerates the windows once.
  CWindowList();
  // Empties the list and enumerates the windows again; without a display the list stays empty.
  void Refresh();
  int GetCount() const;
  // The title of window `index`; empty for an index outside the list.
  std::wstring GetCaption(int index) const;
  // The handle of window `index`; 0 for an index outside the list.
  xwindows::WindowId GetWindowHandle(int index) const;
  // Windows whose title contains `text` are left out from the next
  // enumeration on; an empty text leaves nothing out.
  void SetExclusionText(std::wstring text);

 private:
  mutable std::mutex lock_;
  std::wstring exclusion_;             // under lock_
  std::vector<ListedWindow> windows_;  // under lock_
};

}  // namespace engine
