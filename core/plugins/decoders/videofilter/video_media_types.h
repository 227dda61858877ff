// Video media types as the base video filter reads and writes them: the
// bitmap header of a format block, the picture size and aspect ratio, the
// completion of uncompressed types from the known layouts, and the table of
// uncompressed output types the filter proposes. Pure code.
#pragma once

#include "strmbase/mtype.h"

// The IMX MPEG-2 video subtype: 608 coded lines of which 576 are shown.
inline constexpr GUID MEDIASUBTYPE_IMX = com::GuidLiteral("{FFE1E0E0-6968-4243-AB58-90847D13EDEB}");

// One row of the output types the filter proposes, in proposal order.
struct OutputTypeRow {
  const GUID* subtype;
  WORD planes;
  WORD bitCount;
  DWORD compression;
};
inline constexpr int kOutputTypeRows = 15;
extern const OutputTypeRow kOutputTypes[kOutputTypeRows];

// Zeroes `header`, then copies the bitmap header of a VideoInfo or MPEG-1
// video block (after 48 bytes) or a VideoInfo2 or MPEG-2 video block (after
// 72); false for a null argument, another format type or a block too short.
bool GetBitmapInfoHeader(const AM_MEDIA_TYPE* type, BITMAPINFOHEADER* header);

// Width, |height| and the picture aspect ratio reduced to lowest terms; from
// an MPEG sequence header when the block holds one. The aspect is reduced
// before it is multiplied out, so 1920 x 1080 pictures fit. False for other
// format types (the outputs are then 0).
bool GetVideoDimensions(const AM_MEDIA_TYPE* type, int* width, int* height, int* aspectX, int* aspectY);

// x and y divided by their greatest common divisor (nothing when it is 0).
void ReduceAspect(LONGLONG* x, LONGLONG* y);

// Completes a VideoInfo or VideoInfo2 type of a known uncompressed layout:
// the block takes the layout's size and, for BI_BITFIELDS, the colour masks.
void NormalizeVideoMediaType(AM_MEDIA_TYPE* type);

// The format block's AvgTimePerFrame, dwBitRate and dwBitErrorRate (at the
// same place in all four video format blocks); false without a video block.
struct VideoRates {
  REFERENCE_TIME avgTimePerFrame = 0;
  DWORD bitRate = 0;
  DWORD bitErrorRate = 0;
};
bool GetVideoRates(const AM_MEDIA_TYPE* type, VideoRates* rates);
