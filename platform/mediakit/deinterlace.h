// The six deinterlacers of the processing chain, on one plane of 8-bit
// samples (line doubling works on any samples). `in` and `out` have the
// same size and never overlap. `topField` is the field kept (lines 0, 2,
// 4, ...); the other field's lines are rebuilt. Pure code.
#pragma once

#include "mediakit/plane_view.h"

namespace mediakit {

// The kept field's lines each fill two output lines.
void DeinterlaceLineDoubling(const PlaneView& in, const PlaneView& out, bool topField);
// Every line: ((above + below) x 64 + centre x 128) >> 8; the picture's edge
// lines stand in for their missing neighbour.
void DeinterlaceTriangle(const PlaneView& in, const PlaneView& out);
// The kept field is copied; each other line between two kept lines becomes
// the median of itself and those two.
void DeinterlaceMedian(const PlaneView& in, const PlaneView& out, bool topField);
// Each rebuilt pixel is the rounded mean of the pair of kept neighbours
// (above-left and below-right, above and below, or above-right and
// below-left) that differ least; lines at the picture's edges are copied.
void DeinterlaceEdgeDirected(const PlaneView& in, const PlaneView& out, bool topField);
// A rebuilt pixel keeps its value when it lies within `threshold` of the
// range its kept neighbours span, else it becomes their median with it.
void DeinterlaceMedianThreshold(const PlaneView& in, const PlaneView& out, bool topField, int threshold);
// Content-adaptive vertical-temporal filter, keeping the top field: a
// rebuilt pixel that agrees with its neighbours' mean within `threshold`
// (still content) becomes (above + 2 x centre + below + 2) >> 2, any other
// (motion) the rounded mean of above and below.
void DeinterlaceContentAdaptive(const PlaneView& in, const PlaneView& out, int threshold);

}  // namespace mediakit
