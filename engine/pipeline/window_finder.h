// The window finder: the operator points at the window a screen capture
// takes. A search grabs the pointer; while it moves, the deepest window under
// it that has a parent other than the root and the finder's own window is
// highlighted with a red frame and becomes the found window, which stays
// after the search. The finder's dialog hosts the search; without it
// WindowFinder_Start fails and the found window stays as it was.
//
// Threads: the finder's state (the found window, the searching flag and the
// search's display connection) is process-wide under one lock, taken by every
// function here and released before it returns; nothing else is called under it.
#pragma once

#include "winbase/types.h"
#include "xwindows/x_display.h"

namespace engine {

// Runs the finder's dialog over `parent`: 1 (OK), 2 (Cancel), or -1 when the
// dialog cannot be shown (GetLastError tells why).
int WindowFinder_Start(HWND parent);
// Frees what the finder's dialog drew with; 1 (the dialog's pen and pictures
// are made with the dialog, so there is nothing to free without it).
int WindowFinder_FreeResources();
// Draws the 16-pixel red frame on `window` (nothing for window 0).
void WindowFinder_HighlightWindow(xwindows::WindowId window);
// Repaints `window`, which removes a frame; window 0 repaints the desktop.
void WindowFinder_RefreshWindow(xwindows::WindowId window);

// The window the last search found (0 before any).
xwindows::WindowId FoundWindow();
bool IsSearchingForWindow();
// The search's steps as the finder's dialog drives them. Beginning grabs the
// pointer; with `tool` (the finder tool's rectangle in root coordinates) the
// pointer moves onto the tool first. `finderWindow` is the dialog's window,
// never taken. False when there is no display or a search runs already.
bool BeginWindowSearch(xwindows::WindowId finderWindow, const RECT* tool);
// Repaints the found window and releases the pointer; the found window stays.
void EndWindowSearch();
// Handles the grab's events (they go to the finder, not to the dialog): a
// motion looks at the window under the pointer, a button release ends the
// search, and so does a lost display connection. Every event of input the
// server took before the call is handled. Answers whether the search still runs.
bool HandleWindowSearchEvents();

}  // namespace engine
