// The H.264 decoder's registry settings under "SOFTWARE\Orvantis\avcunpack",
// read once when the filter is made, each bounded as it is read.
#pragma once

#include <string>

inline constexpr char kAvcunpackKey[] = "SOFTWARE\\Orvantis\\avcunpack";

// The kit's colour format an output is forced to; kNoForcedFormat forces none.
inline constexpr int kNoForcedFormat = -1;

struct H264DecoderSettings {
  int forceCpu = 0;
  int deblockingMode = 1;
  int droppingMode = 2;
  int deinterlacingMode = 1;    // 0 never, 1 when the input says interlaced, 2 always
  int deinterlacingMethod = 0;  // 0 Bob .. 5 Median2
  int threadingMode = 0;        // 0: one thread per processor
  int aspectRatioMode = 0;
  int desReturnMode = 0;
  int forcedOutputFormat = kNoForcedFormat;
  int outputAlignment = 4;
};

// The forced format a "ForceOutputFourCC" text names (case matters), else kNoForcedFormat.
int ForcedOutputFormatOf(const std::string& fourCC);

// Reads every value in the table's order (logging the forced output type's text).
H264DecoderSettings ReadH264DecoderSettings();
