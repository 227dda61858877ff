// An X display of its own for tests of real windows: Xvfb on a free display
// number (it picks one itself and reports it through -displayfd, so tests
// running side by side never collide), without TCP, stopped with the object.
// Screenshots are taken with ImageMagick's import and read back as RGB bytes
// with convert; input comes from xdotool.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace orvatest {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // top-down rows, R G B per pixel
  const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

class XvfbDisplay {
 public:
  // Starts the server with one screen of width x height at 24 bits and waits
  // (bounded) until it takes connections.
  explicit XvfbDisplay(int width = 1280, int height = 1024);
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // False when the server did not start; Why() tells.
  bool Started() const { return pid_ > 0 && !name_.empty(); }
  const std::string& Why() const { return why_; }
  // ":N"
  const std::string& Name() const { return name_; }

  // Points DISPLAY at this server and gives GTK a private HOME, runtime folder
  // and a fixed theme, so windows look the same on every machine; the old
  // values come back when the display goes.
  void UseForGtk();

  // The screen's area (x, y, width, height), as import captures it; nullopt on failure.
  std::optional<RgbImage> Capture(int x, int y, int width, int height);
  // Runs xdotool with the arguments against this display; its exit status.
  int Xdotool(const std::string& arguments);
  // What xdotool printed.
  std::string XdotoolOutput(const std::string& arguments);

 private:
  void SetVariable(const char* name, const std::string& value);

  TempDir dir_{"orva-xvfb"};
  pid_t pid_ = -1;
  std::string name_;
  std::string why_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;  // variables set, with their old values
};

}  // namespace orvatest
