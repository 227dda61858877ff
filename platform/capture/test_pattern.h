// The synthetic video devices' pictures: eight colour bars that move kBarStep
// pixels right with each frame, and the frame number in large digits in a
// black box at the bottom left; or four still quadrants of flat colour
// (kQuadrantColours). Pure code: the same frame number gives the same picture.
#pragma once

#include <vector>

#include "video/frame_converter.h"
#include "video/video_format.h"

namespace capture {

// Pixels the bars move right with each frame.
inline constexpr int kBarStep = 4;

// The quadrants' colours as R, G, B: upper left, upper right, lower left, lower right.
inline constexpr BYTE kQuadrantColours[4][3] = {{191, 0, 0}, {0, 191, 0}, {0, 0, 191}, {191, 191, 0}};

// Mixes pseudo-random noise, the same for the same frame number, into the
// `bytes` bytes of a picture of any format.
void AddNoise(LONGLONG number, BYTE* picture, LONG bytes);

class TestPattern {
 public:
  // False for a subtype other than RGB24, RGB32, YUY2 and I420, or no size.
  bool Setup(const video::FrameFormat& format);
  // Draws frame `number` into `out` (ImageSize bytes of the format).
  void Render(LONGLONG number, BYTE* out);
  // A whole picture of white or black (the sync marks' frames).
  void RenderFlat(bool white, BYTE* out);
  // The four quadrants (the picture is drawn once and kept).
  void RenderQuadrants(BYTE* out);

 private:
  // Rows of the picture drawn in BGR24 and converted to the frame's format.
  struct Strip {
    bool Setup(const video::FrameFormat& frame, int rows);
    video::FrameFormat format;  // the frame's, with the strip's rows
    video::FrameConverter converter;
    std::vector<BYTE> canvas;  // top-down BGR24
    std::vector<BYTE> converted;
  };

  video::FrameFormat format_;
  int barRows_ = 0;
  int bandTop_ = 0;  // the first row of the counter's band
  Strip bars_;
  Strip band_;
  std::vector<BYTE> quadrants_;  // the converted still picture, once drawn
};

}  // namespace capture
