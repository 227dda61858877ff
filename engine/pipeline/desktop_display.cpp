/*
 * Opens an X display and passes its ownership to the caller, turning a failed open into a log line
 * and null.
 */
#include "engine/pipeline/desktop_display.h"

#include <string>

#include "common/debuglog.h"

namespace engine {

std::unique_ptr<xwindows::XDisplay> OpenDesktopDisplay(const char* consequence) {
  std::string why;
  std::unique_ptr<xwindows::XDisplay> display = xwindows::XDisplay::Open(&why);
  if (!display) orvaDbgLogA(TRACE, 1, "no desktop display (%s): %s", why.c_str(), consequence);
  return display;
}

}  // namespace engine
