// The video mixer's settings and layouts as plain maths: the mixer value of
// the `VideoMixer` property decoded into kind and mode, the output size and
// the two inputs' rectangles of each mixing mode, and the mode number the
// first-generation mixer takes.
#pragma once

#include "winbase/types.h"

namespace engine {

struct VideoMixerChoice {
  int kind = 0;           // 0 framemix, 1 framemix2, 2 the ML mixer, 3 the 3dtv mixer
  int mode = 0;           // the mixing mode the value names
  bool supported = true;  // false: mixing is switched off
};
// The decoding of a mixer value above 0.
VideoMixerChoice DecodeVideoMixer(int value);

struct VideoMixLayout {
  int outputWidth = 0;
  int outputHeight = 0;
  RECT input[2] = {};
};
// The layout of `mode` for sources of `width` x `height` (the first) and
// `width2` x `height2` (the second; 0 takes the first's), the picture-in-picture
// scale and region.
VideoMixLayout ComputeVideoMixLayout(int mode, int width, int height, int width2, int height2, int pipScale,
                                     const RECT& pipRegion);

// The mode property of the first-generation mixer.
int FirstGenerationMixerMode(int mode);

}  // namespace engine
