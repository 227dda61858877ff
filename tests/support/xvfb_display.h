// A private X server for tests that need a display: Xvfb on a display number
// it finds free itself (-displayfd, so tests running side by side never
// collide), without TCP, stopped with the object.
#pragma once

#include <sys/types.h>

#include <string>

namespace orvatest {

class XvfbDisplay {
 public:
  // Starts the server with one screen of width x height at 24 bits and waits
  // (bounded) until it takes connections.
  XvfbDisplay(int width, int height);
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // False when the server did not start; why() tells.
  bool ready() const { return !name_.empty(); }
  const std::string& why() const { return why_; }
  // ":N"
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
  std::string why_;
};

}  // namespace orvatest
