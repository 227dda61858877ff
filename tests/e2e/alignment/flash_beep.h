// The alignment fixture: pictures black but for a white flash at each whole
// second, and sound silent but for a beep (a short rising sweep, whose
// autocorrelation has one sharp peak) starting at the same instants.
#pragma once

#include <cstdint>
#include <vector>

#include "strmbase/mtype.h"
#include "support/video_test_filters.h"

namespace alignment {

inline constexpr int kSeconds = 3;  // flashes and beeps at 0, 1 and 2 s
inline constexpr int kWidth = 160;
inline constexpr int kHeight = 120;
inline constexpr int kFramesPerSecond = 25;  // frame times in whole milliseconds

// I420 pictures of kSeconds, each timed from its number.
CMediaType PictureType();
std::vector<videotest::Frame> FlashPictures();

// 16-bit PCM of kSeconds, the beep on every channel.
std::vector<int16_t> BeepPcm(int rate, int channels);
// One beep at the rate, full scale 1.
std::vector<float> Beep(int rate);

}  // namespace alignment
