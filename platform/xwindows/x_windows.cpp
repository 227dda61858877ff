// The window tree: top-level windows in stacking order, map state, parents
// and rectangles.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>

#include "xwindows/x_display.h"
#include "xwindows/xcb_reply.h"

namespace xwindows {
namespace {

// A chain of parents deeper than this is no tree the server keeps.
constexpr int kMaxTreeDepth = 256;

}  // namespace

std::optional<std::vector<WindowId>> XDisplay::ChildrenOf(WindowId window, WindowId* parent) {
  const auto reply = Reply(xcb_query_tree_reply, connection_, xcb_query_tree(connection_, window));
  if (!reply) return std::nullopt;
  if (parent) *parent = reply->parent;
  const xcb_window_t* children = xcb_query_tree_children(reply.get());
  return std::vector<WindowId>(children, children + xcb_query_tree_children_length(reply.get()));
}

std::vector<WindowId> XDisplay::TopLevelWindows() {
  std::vector<WindowId> windows;
  // The property holds 32-bit window ids, bottom of the stacking order first.
  if (const auto stacking = ReadProperty(root_, Atom("_NET_CLIENT_LIST_STACKING"), 4 * 65536);
      stacking && stacking->type == XCB_ATOM_WINDOW) {
    windows.resize(stacking->bytes.size() / 4);
    std::memcpy(windows.data(), stacking->bytes.data(), windows.size() * 4);
  } else {
    windows = ChildrenOf(root_, nullptr).value_or(std::vector<WindowId>{});
  }
  std::reverse(windows.begin(), windows.end());
  return windows;
}

bool XDisplay::IsViewable(WindowId window) {
  const auto reply =
      Reply(xcb_get_window_attributes_reply, connection_, xcb_get_window_attributes(connection_, window));
  return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::optional<WindowId> XDisplay::Parent(WindowId window) {
  WindowId parent = 0;
  if (!ChildrenOf(window, &parent)) return std::nullopt;
  return parent;
}

WindowId XDisplay::AncestorBelowRoot(WindowId window) {
  for (int depth = 0; depth < kMaxTreeDepth; ++depth) {
    const std::optional<WindowId> parent = Parent(window);
    if (!parent) return 0;
    if (*parent == root_ || *parent == 0) return window;
    window = *parent;
  }
  return 0;
}

std::optional<RECT> XDisplay::FrameRectangle(WindowId window) {
  // A top-level window: a child of the root, or a client the window manager
  // put into a frame of its own (it marks those with WM_STATE).
  WindowId measured = window;
  const std::optional<WindowId> parent = Parent(window);
  if (!parent) return std::nullopt;
  if (*parent != root_ && ReadProperty(window, Atom("WM_STATE"), 8)) measured = AncestorBelowRoot(window);
  if (measured == 0) return std::nullopt;
  const auto geometry = Reply(xcb_get_geometry_reply, connection_, xcb_get_geometry(connection_, measured));
  const auto origin = Reply(xcb_translate_coordinates_reply, connection_,
                            xcb_translate_coordinates(connection_, measured, root_, 0, 0));
  if (!geometry || !origin) return std::nullopt;
  const int border = geometry->border_width;
  RECT rect;
  rect.left = origin->dst_x - border;
  rect.top = origin->dst_y - border;
  rect.right = origin->dst_x + geometry->width + border;
  rect.bottom = origin->dst_y + geometry->height + border;
  return rect;
}

}  // namespace xwindows
