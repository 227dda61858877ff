// The MPEG-2 encoder's output media types by position: 0 MPEG-2 video with
// an MPEG2VIDEOINFO, 1 the "mpgv" FourCC with a VIDEOINFOHEADER, 2 a byte
// stream without format. Pure code.
#pragma once

#include "strmbase/mtype.h"

struct Mpeg2OutputSize {
  LONG width = 0;  // as the input's bitmap header has it, or the coded size
  LONG height = 0;
  int aspectX = 1;
  int aspectY = 1;
  int bitrateKbps = 0;
  REFERENCE_TIME avgTimePerFrame = 400000;
};

inline constexpr int kMpeg2OutputTypes = 3;

// S_OK, E_INVALIDARG below 0, VFW_S_NO_MORE_ITEMS above 2.
HRESULT Mpeg2OutputType(int position, const Mpeg2OutputSize& size, CMediaType* type);
// The position whose format type the type has (2 for any other).
int Mpeg2OutputPosition(const CMediaType& type);
