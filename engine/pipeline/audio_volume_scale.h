// The volume scales of the audio branch: the 0..100 preview volume against the
// audio renderer's hundredths of a decibel, and a capture mixer's 0..1 level
// in percent.
#pragma once

#include "winbase/types.h"

namespace engine {

// -10000 for 0 (and below), 0 for 100 (and above), else 5000 x log10(volume / 100) rounded.
LONG PreviewVolumeToRenderer(int volume);
// The inverse: 0 for -10000, 100 for 0, else 100 x 10^(v / 5000) rounded.
int RendererVolumeToPreview(LONG rendererVolume);
// level x 100, rounded half up.
int MixLevelPercent(double level);

}  // namespace engine
