// Start codes of an H.264 Annex B byte stream.
#pragma once

#include "winbase/types.h"

// The first position at or after `from` where a start code begins: 00 00 00 01
// (length 4; preferred where both forms match) or 00 00 01 (length 3), wholly
// inside the `length` bytes of `data`. -1 when there is none.
int FindStartCode(const BYTE* data, int from, int length, int* startCodeLength);
