// Drawing a frame on a window and having a window repainted.
#include <xcb/xcb.h>

#include <algorithm>

#include "xwindows/x_display.h"
#include "xwindows/xcb_reply.h"

namespace xwindows {
namespace {

std::uint16_t Extent(int value) { return static_cast<std::uint16_t>(std::clamp(value, 0, 0xFFFF)); }

}  // namespace

bool XDisplay::DrawFrame(WindowId window, int width, int height, int thickness, BYTE r, BYTE g, BYTE b) {
  const auto attributes =
      Reply(xcb_get_window_attributes_reply, connection_, xcb_get_window_attributes(connection_, window));
  if (!attributes) return false;
  // The colour as the window's colormap has it (the server's nearest on a
  // visual without it); the cell goes with the connection.
  const auto colour = Reply(xcb_alloc_color_reply, connection_,
                            xcb_alloc_color(connection_, attributes->colormap, static_cast<std::uint16_t>(r * 257),
                                            static_cast<std::uint16_t>(g * 257), static_cast<std::uint16_t>(b * 257)));
  if (!colour) return false;
  const xcb_gcontext_t context = xcb_generate_id(connection_);
  const std::uint32_t values[] = {colour->pixel};
  xcb_create_gc(connection_, context, window, XCB_GC_FOREGROUND, values);
  const std::int16_t inner = static_cast<std::int16_t>(std::clamp(thickness, 0, 0x7FFF));
  const std::int16_t right = static_cast<std::int16_t>(std::clamp(width - thickness, 0, 0x7FFF));
  const std::int16_t bottom = static_cast<std::int16_t>(std::clamp(height - thickness, 0, 0x7FFF));
  const xcb_rectangle_t band[] = {
      {0, 0, Extent(width), Extent(inner)},       // top
      {0, bottom, Extent(width), Extent(inner)},  // bottom
      {0, 0, Extent(inner), Extent(height)},      // left
      {right, 0, Extent(inner), Extent(height)},  // right
  };
  xcb_poly_fill_rectangle(connection_, window, context, 4, band);
  xcb_free_gc(connection_, context);
  Sync();
  return true;
}

void XDisplay::Repaint(WindowId window) {
  xcb_clear_area(connection_, 1, window ? window : root_, 0, 0, 0, 0);
  Sync();
}

}  // namespace xwindows
