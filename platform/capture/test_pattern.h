// The synthetic video device's picture: eight colour bars that move kBarStep
// pixels right with each frame, and the frame number in large digits in a
// black box at the bottom left. Pure code: the same frame number gives the
// same picture.
#pragma once

#include <vector>

#include "video/frame_converter.h"
#include "video/video_format.h"

namespace capture {

// Pixels the bars move right with each frame.
inline constexpr int kBarStep = 4;

class TestPattern {
 public:
  // False for a subtype other than RGB24, RGB32, YUY2 and I420, or no size.
  bool Setup(const video::FrameFormat& format);
  // Draws frame `number` into `out` (ImageSize bytes of the format).
  void Render(LONGLONG number, BYTE* out);

 private:
  video::FrameFormat format_;
  video::FrameConverter converter_;
  std::vector<BYTE> canvas_;  // top-down BGR24
};

}  // namespace capture
