// One connection to the X display named by $DISPLAY, over libxcb, and what
// the engine's window selection asks of it: the top-level windows in stacking
// order, their state, rectangles and titles, drawing a frame on a window and
// having it repainted, and the pointer (grab, warp, the window under it).
//
// Threads: a connection belongs to one user at a time; it is never shared
// between threads without the user's own lock. libxcb keeps no process-wide
// error handler: an X error (a window that vanished, BadWindow) comes back
// with the one request that caused it, which then answers "nothing".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "winbase/types.h"

struct xcb_connection_t;

namespace xwindows {

// An X window id; 0 is no window.
using WindowId = std::uint32_t;

// What the pointer did while it was grabbed.
enum class PointerEvent { kMotion, kButtonRelease };

struct PointerState {
  int x = 0;  // root coordinates
  int y = 0;
  WindowId window = 0;  // the deepest viewable window under the pointer; 0 over the root
};

class XDisplay {
 public:
  // The display of $DISPLAY; null when there is none or it cannot be
  // reached, with the reason in *why.
  static std::unique_ptr<XDisplay> Open(std::string* why);
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  WindowId Root() const { return root_; }
  // True once the connection is lost (the server ended); every request then answers nothing.
  bool IsLost() const;

  // ---- windows (x_windows.cpp)
  // The top-level windows, top of the stacking order first: the window
  // manager's _NET_CLIENT_LIST_STACKING reversed when it publishes one, else
  // the root's children reversed.
  std::vector<WindowId> TopLevelWindows();
  // False also for a window that is gone.
  bool IsViewable(WindowId window);
  // The parent; nullopt for a window that is gone (0 for the root).
  std::optional<WindowId> Parent(WindowId window);
  // The window's rectangle in root coordinates, as a frame around it is
  // drawn: for a top-level window the outer rectangle of its ancestor below
  // the root (the window manager's frame, or the window itself without one);
  // for any other window its own outer rectangle. Nullopt when it is gone.
  std::optional<RECT> FrameRectangle(WindowId window);

  // ---- texts (x_texts.cpp); all empty for a window that is gone
  // _NET_WM_NAME (UTF-8; invalid sequences become U+FFFD), at most `maxLength` characters.
  std::wstring Title(WindowId window, std::size_t maxLength);
  // WM_NAME (Latin-1, or UTF-8 when so typed), at most `maxLength` characters.
  std::wstring InternalTitle(WindowId window, std::size_t maxLength);

  // ---- drawing (x_drawing.cpp)
  // A band `thickness` pixels wide along the inner edge of (0, 0)-(width,
  // height) in the window's coordinates, in the colour (r, g, b), drawn with
  // a graphics context of its own. False when the window is gone.
  bool DrawFrame(WindowId window, int width, int height, int thickness, BYTE r, BYTE g, BYTE b);
  // Clears the whole window to its background and sends it exposures, so its
  // owner redraws it; window 0 is the root.
  void Repaint(WindowId window);
  // Waits until the server has handled every request sent so far.
  void Sync();

  // ---- pointer (x_pointer.cpp)
  // Grabs the pointer for this connection with the crosshair cursor of the
  // cursor font, reporting motion and button releases; false when another
  // client holds it.
  bool GrabPointer();
  void UngrabPointer();
  void WarpPointer(int x, int y);
  PointerState QueryPointer();
  // The grab's events since the last call: all that input the server took
  // before this call caused (one round trip).
  std::vector<PointerEvent> TakePointerEvents();

 private:
  XDisplay(xcb_connection_t* connection, WindowId root);
  // The atom of `name`; XCB_ATOM_NONE while no client has made it (so no window has it).
  std::uint32_t Atom(const char* name);
  // The property's bytes (at most `maxBytes`) and its type; nullopt when unset or gone.
  struct Property {
    std::uint32_t type = 0;
    std::string bytes;
  };
  std::optional<Property> ReadProperty(WindowId window, std::uint32_t property, std::size_t maxBytes);
  std::optional<std::vector<WindowId>> ChildrenOf(WindowId window, WindowId* parent);
  WindowId AncestorBelowRoot(WindowId window);
  // Takes the events the connection has read: the grab's pointer events are
  // kept, errors of requests without a reply (drawing on a window that
  // vanished) and everything else are dropped.
  void SortEvents();

  xcb_connection_t* connection_;
  WindowId root_;
  std::uint32_t cursor_ = 0;  // the crosshair while the pointer is grabbed
  std::vector<PointerEvent> pointerEvents_;
  std::map<std::string, std::uint32_t> atoms_;  // the atoms that exist, once asked for
};

}  // namespace xwindows
