// An X display of its own for tests of real windows: Xvfb on a free display
// number (it picks one itself and reports it through -displayfd), without TCP,
// with a private HOME and a fixed GTK theme, so windows look the same on every
// machine. DISPLAY points at it while it lives. Screenshots are taken with
// ImageMagick's import and read back as RGB bytes with convert; input comes
// from xdotool.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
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
  XvfbDisplay();
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  bool Started() const { return pid_ > 0 && !name_.empty(); }
  const std::string& Name() const { return name_; }
  // The screen's area (x, y, width, height), as import captures it; nullopt on failure.
  std::optional<RgbImage> Capture(int x, int y, int width, int height);
  // Runs xdotool with the arguments against this display; its exit status.
  int Xdotool(const std::string& arguments);
  // What xdotool printed.
  std::string XdotoolOutput(const std::string& arguments);

 private:
  TempDir dir_{"orva-xvfb"};
  pid_t pid_ = -1;
  std::string name_;
  std::optional<std::string> savedDisplay_;
};

}  // namespace orvatest
