// Opening the display, atoms, properties and round trips.
#include "xwindows/x_display.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "xwindows/xcb_reply.h"

namespace xwindows {

std::unique_ptr<XDisplay> XDisplay::Open(std::string* why) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    if (why) *why = "DISPLAY is not set";
    return nullptr;
  }
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(name, &screenNumber);
  // xcb_connect hands back a connection object even when it fails, so the failure shows only here
  // and the object must still be disconnected.
  if (const int error = xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    if (why) *why = std::string("cannot open display ") + name + " (xcb error " + std::to_string(error) + ")";
    return nullptr;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  // The screen number comes from the display name: ":0.1" gives 1, so the iterator steps once. If
  // the server has fewer screens, rem reaches 0 and the next check refuses the name.
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem <= 0) {
    xcb_disconnect(connection);
    if (why) *why = std::string("display ") + name + " has no screen " + std::to_string(screenNumber);
    return nullptr;
  }
  return std::unique_ptr<XDisplay>(new XDisplay(connection, screens.data->root));
}

XDisplay::XDisplay(xcb_connection_t* connection, WindowId root) : connection_(connection), root_(root) {}

XDisplay::~XDisplay() {
  // A nonzero cursor_ means GrabPointer ran. UngrabPointer sends requests and waits for the
  // server, so it must come before the disconnect.
  if (cursor_) UngrabPointer();
  xcb_disconnect(connection_);
}

bool XDisplay::IsLost() const { return xcb_connection_has_error(connection_) != 0; }

std::uint32_t XDisplay::Atom(const char* name) {
  // Only atoms that exist are cached. A missing one is asked for again on each call, because a
  // client may create it later.
  if (const auto known = atoms_.find(name); known != atoms_.end()) return known->second;
  const auto reply = Reply(xcb_intern_atom_reply, connection_,
                           xcb_intern_atom(connection_, 1, static_cast<std::uint16_t>(std::strlen(name)), name));
  if (!reply || reply->atom == XCB_ATOM_NONE) return XCB_ATOM_NONE;
  atoms_[name] = reply->atom;
  return reply->atom;
}

std::optional<XDisplay::Property> XDisplay::ReadProperty(WindowId window, std::uint32_t property,
                                                         std::size_t maxBytes) {
  if (property == XCB_ATOM_NONE) return std::nullopt;
  // The protocol counts the length in 4-byte units, so the bound is rounded up: 10 bytes ask for 3
  // units, and the up to 12 bytes that arrive are cut back to 10 below.
  const std::uint32_t longs = static_cast<std::uint32_t>((maxBytes + 3) / 4);
  const auto reply = Reply(xcb_get_property_reply, connection_,
                           xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, longs));
  // An unset property still gets a reply, with type none; a null reply means the request failed.
  if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
  const int length = xcb_get_property_value_length(reply.get());
  const char* value = static_cast<const char*>(xcb_get_property_value(reply.get()));
  Property result;
  result.type = reply->type;
  result.bytes.assign(value, std::min(static_cast<std::size_t>(length), maxBytes));
  return result;
}

void XDisplay::Sync() {
  // The focus itself is of no interest. The server answers requests in order, so this reply shows
  // that the earlier ones were handled.
  Reply(xcb_get_input_focus_reply, connection_, xcb_get_input_focus(connection_));
  SortEvents();
}

void XDisplay::SortEvents() {
  while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection_)) {
    // The mask removes the top bit, which marks events sent by another client. Errors have type 0
    // and fall to the default case.
    switch (event->response_type & 0x7F) {
      case XCB_MOTION_NOTIFY: pointerEvents_.push_back(PointerEvent::kMotion); break;
      case XCB_BUTTON_RELEASE: pointerEvents_.push_back(PointerEvent::kButtonRelease); break;
      default: break;
    }
    std::free(event);
  }
}

}  // namespace xwindows
