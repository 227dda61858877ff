/*
 * Turns mixer numbers into plain values without touching a graph or any shared state. A property
 * value is decoded first; its mode then goes either to the layout function or, for kind 0, to the
 * first-generation numbering.
 */
#include "engine/pipeline/video_mix_layout.h"

namespace engine {

VideoMixerChoice DecodeVideoMixer(int value) {
  if (value < 16) return {0, value, value <= 7};
  if (value < 32) {
    const int mode = value - 16;
    // For example, 20 gives mode 4, which is unsupported, and 23 gives mode 7, which is supported.
    return {1, mode, mode < 4 || mode > 6};
  }
  if (value < 48) return {2, value - 32, false};
  return {3, 1, true};
}

VideoMixLayout ComputeVideoMixLayout(int mode, int width, int height, int width2, int height2, int pipScale,
                                     const RECT& pipRegion) {
  const int w2 = width2 >= 1 ? width2 : width;
  const int h2 = height2 >= 1 ? height2 : height;
  // Division comes first and drops the remainder: width 1284 at scale 2 gives 512, not 513.
  const int pw = (w2 / 5) * pipScale;
  const int ph = (h2 / 5) * pipScale;
  const int left = width / 20, top = height / 20;
  const int right = 19 * width / 20, bottom = 19 * height / 20;
  const RECT whole{0, 0, width, height};
  const RECT hidden{1, 1, 1, 1};
  VideoMixLayout layout{width, height, {whole, whole}};
  switch (mode) {
    case 1:
    case 2:
      layout.outputWidth = 2 * width;
      layout.input[1] = RECT{width, 0, 2 * width, height};
      break;
    case 3:
      layout.outputHeight = 2 * height;
      layout.input[1] = RECT{0, height, width, 2 * height};
      break;
    case 7:
      layout.input[1] = RECT{left, top, left + pw, top + ph};
      break;
    case 9:
      layout.input[1] = RECT{left, bottom - ph, left + pw, bottom};
      break;
    case 10:
      layout.input[1] = RECT{right - pw, bottom - ph, right, bottom};
      break;
    case 11:
      layout.input[1] = hidden;
      break;
    case 12:
      layout.input[0] = hidden;
      break;
    case 13:
      layout.input[1] = pipRegion;
      break;
    default:
      // Top right corner: 640 x 480 for both sources at scale 2 gives 352, 24, 608, 216.
      layout.input[1] = RECT{right - pw, top, right, top + ph};
      break;
  }
  return layout;
}

// Not a fixed offset: 3 stays 3 while 4 becomes 2. Unlisted modes give 0.
int FirstGenerationMixerMode(int mode) {
  switch (mode) {
    case 1:
    case 2:
      return 1;
    case 3:
      return 3;
    case 4:
      return 2;
    case 5:
      return 4;
    case 6:
      return 5;
    default:
      return 0;
  }
}

}  // namespace engine
