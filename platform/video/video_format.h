// Uncompressed video frames as media types describe them: which subtypes
// exist, how many bytes a frame takes, and the media type of a format.
// RGB frames are stored last row first ("bottom-up") when the bitmap
// header's height is positive, first row first when it is negative; YUV
// frames are always first row first.
#pragma once

#include <optional>

#include "strmbase/mtype.h"

namespace video {

struct FrameFormat {
  GUID subtype = GUID_NULL;
  int width = 0;
  int height = 0;  // always positive
  bool bottomUp = false;
  REFERENCE_TIME interval = 0;  // AvgTimePerFrame; 0 when not told
};

// RGB24, RGB32, YUY2, UYVY, HDYC, YVYU, I420, IYUV, YV12, NV12 and v210.
bool IsUncompressed(const GUID& subtype);
bool IsRgb(const GUID& subtype);
// biBitCount of the subtype; 0 for one that is not uncompressed.
WORD BitCount(const GUID& subtype);
// Bytes of one frame; 0 for a subtype that is not uncompressed or a size of 0.
LONG ImageSize(const GUID& subtype, int width, int height);
// Bytes of a bitmap as biSizeImage counts them: |height| rows of
// biBitCount x width bits, each padded to a multiple of 4 bytes.
LONGLONG DibImageSize(WORD bitCount, LONG width, LONG height);

// The frame format of a FORMAT_VideoInfo or FORMAT_VideoInfo2 type whose
// format block is whole; none otherwise.
std::optional<FrameFormat> FrameFormatOf(const AM_MEDIA_TYPE& type);
// The bitmap header of such a type, or null.
BITMAPINFOHEADER* BitmapHeaderOf(const AM_MEDIA_TYPE& type);

// A FORMAT_VideoInfo type of the format (RGB bottom-up unless told
// otherwise); fixed-size samples of ImageSize bytes for uncompressed
// subtypes, the bit count and compression `compressedBitCount` for others.
CMediaType VideoMediaType(const FrameFormat& format, WORD compressedBitCount = 24);

}  // namespace video
