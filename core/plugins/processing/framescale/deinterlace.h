// Deinterlacing by rows: with f = mode / 2 and p = mode % 2, f = 1 doubles
// one field's lines (the even field, the odd one when p != 0), f = 4 stacks
// the two fields (the even one on top, the odd one when p != 0), any other f
// weaves them (exchanged when p != 0). A last row of an odd height keeps its
// place. Pure code.
#pragma once

#include "winbase/types.h"

namespace framescale {

// The source row of `row` in a plane of `rows` rows (mode != 0).
int DeinterlaceSourceRow(int row, int rows, int mode);
// Writes the deinterlaced plane into `dst` (another buffer than `src`);
// steps may be negative (rows walked from the last in memory).
void DeinterlacePlane(const BYTE* src, int srcStep, BYTE* dst, int dstStep, int rowBytes, int rows, int mode);

}  // namespace framescale
