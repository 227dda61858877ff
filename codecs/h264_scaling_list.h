// The scaling_list() syntax (7.3.2.1.1.1) shared by the sequence and picture
// parameter set readers.
#pragma once

#include <cstdint>

#include "codecs/bit_reader.h"

// Reads one list of 16 or 64 entries (`index` 0 to 5 are the 4×4 lists, 6 to
// 11 the 8×8 lists) and stores it by coefficient position. A list whose first
// delta gives 0 takes the default list of Table 7-3/7-4. False for a delta
// outside -128..127 or a read past the data.
bool H264ReadScalingList(RbspReader& bits, int index, int32_t* list);
