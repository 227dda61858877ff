// The pointer: a grab with the crosshair cursor, warping it, and the
// deepest window under it.
#include <xcb/xcb.h>

#include <cstring>

#include "xwindows/x_display.h"
#include "xwindows/xcb_reply.h"

namespace xwindows {
namespace {

// The cursor font's crosshair glyph (its mask is the next glyph).
constexpr std::uint16_t kCrosshairGlyph = 34;
// A deeper chain of windows under the pointer is no tree the server keeps.
constexpr int kMaxPointerDepth = 256;

}  // namespace

bool XDisplay::GrabPointer() {
  if (!cursor_) {
    const xcb_font_t font = xcb_generate_id(connection_);
    xcb_open_font(connection_, font, static_cast<std::uint16_t>(std::strlen("cursor")), "cursor");
    cursor_ = xcb_generate_id(connection_);
    xcb_create_glyph_cursor(connection_, cursor_, font, font, kCrosshairGlyph, kCrosshairGlyph + 1, 0, 0, 0, 0xFFFF,
                            0xFFFF, 0xFFFF);
    xcb_close_font(connection_, font);
  }
  const auto reply = Reply(
      xcb_grab_pointer_reply, connection_,
      xcb_grab_pointer(connection_, 0, root_,
                       XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, cursor_, XCB_CURRENT_TIME));
  return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
}

void XDisplay::UngrabPointer() {
  xcb_ungrab_pointer(connection_, XCB_CURRENT_TIME);
  if (cursor_) xcb_free_cursor(connection_, cursor_);
  cursor_ = 0;
  pointerEvents_.clear();
  Sync();
}

void XDisplay::WarpPointer(int x, int y) {
  xcb_warp_pointer(connection_, XCB_NONE, root_, 0, 0, 0, 0, static_cast<std::int16_t>(x),
                   static_cast<std::int16_t>(y));
  Sync();
}

PointerState XDisplay::QueryPointer() {
  PointerState state;
  WindowId window = root_;
  for (int depth = 0; depth < kMaxPointerDepth; ++depth) {
    const auto reply = Reply(xcb_query_pointer_reply, connection_, xcb_query_pointer(connection_, window));
    if (!reply) break;
    if (window == root_) {
      state.x = reply->root_x;
      state.y = reply->root_y;
    }
    if (reply->child == XCB_NONE) break;
    window = reply->child;
    state.window = window;
  }
  return state;
}

std::vector<PointerEvent> XDisplay::TakePointerEvents() {
  // The server sends a client its events before the reply of a later request.
  Sync();
  std::vector<PointerEvent> events;
  events.swap(pointerEvents_);
  return events;
}

}  // namespace xwindows
