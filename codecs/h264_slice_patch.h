// Rewrites a slice so that it decodes with a picture parameter set whose
// pic_init_qp differs from the one the slice was coded for.
#pragma once

#include "codecs/h264_syntax.h"

// Copies the slice NAL unit `nal` (header byte on, escaped) to `out` with
// slice_qp_delta raised by `qpDifference`; `sps` and `pps` are the parameter
// sets the slice was coded with. Returns 0 and the new length in `written`,
// or 1 when the header is damaged or the result does not fit in `capacity`
// bytes (the output is then unusable).
int PatchSliceHeader(const BYTE* nal, int size, const H264SPS& sps, const H264PPS& pps, int qpDifference, BYTE* out,
                     int capacity, int* written);
