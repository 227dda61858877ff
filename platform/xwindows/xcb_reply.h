// The reply of one xcb request, owned; null when the request failed (an X
// error, which is dropped: the caller treats it as "nothing there").
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <type_traits>

namespace xwindows {

struct FreeDeleter {
  void operator()(void* memory) const { std::free(memory); }
};

template <class ReplyFunction, class Cookie>
auto Reply(ReplyFunction replyFunction, xcb_connection_t* connection, Cookie cookie) {
  xcb_generic_error_t* error = nullptr;
  auto* reply = replyFunction(connection, cookie, &error);
  std::free(error);
  return std::unique_ptr<std::remove_pointer_t<decltype(reply)>, FreeDeleter>(reply);
}

}  // namespace xwindows
