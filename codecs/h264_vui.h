// The VUI of a sequence parameter set (E.1.1), read by the SPS reader.
#pragma once

#include "codecs/bit_reader.h"

struct H264SPS;

// Reads vui_parameters() into `sps`; false for a value outside the limits of
// the standard.
bool H264ReadVui(RbspReader& bits, H264SPS* sps);
