// The AAC configuration the splitter framework's audio headers build (aac_config.cpp).
#pragma once

#include "strmbase/stream_interfaces.h"
#include "winbase/types.h"

// The two-byte AudioSpecificConfig of AAC (object type profile + 1, the
// sampling frequency index of the rate, the channel configuration) into
// `out`; answers the number of bytes written (2).
int MakeAACConfig(BYTE* out, int profile, int samplingRate, int channels);
