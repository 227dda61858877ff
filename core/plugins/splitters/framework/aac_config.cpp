// The AudioSpecificConfig of AAC media types (the MPEG splitter's build).
#include "core/plugins/splitters/framework/splitter_utility.h"

namespace {

// The lowest rate of each sampling frequency index of ISO/IEC 14496-3's mapping.
constexpr int kAacIndexThresholds[] = {92017, 75132, 55426, 46009, 37566, 27713, 23004, 18783, 13856, 11502, 9391};

int AacFrequencyIndex(int samplingRate) {
  int index = 0;
  for (const int threshold : kAacIndexThresholds) {
    if (samplingRate >= threshold) return index;
    ++index;
  }
  return index;
}

}  // namespace

int MakeAACConfig(BYTE* out, int profile, int samplingRate, int channels) {
  const int index = AacFrequencyIndex(samplingRate);
  out[0] = static_cast<BYTE>(((profile + 1) << 3) | (index >> 1));
  out[1] = static_cast<BYTE>(((index & 1) << 7) | ((channels & 0x0F) << 3));
  return 2;
}
