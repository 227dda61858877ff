/*
 * Computes the size of an uncompressed frame and wraps it in a complete media type. Both functions
 * look the subtype up in one table, so the bit count, compression code and byte size in a type
 * agree with each other.
 */
#include "video_frames.h"

#include <cstdlib>

namespace processingtest {
namespace {

struct BitmapFormat {
  const GUID* subtype;
  WORD bitCount;
  DWORD compression;
};

constexpr BitmapFormat kBitmapFormats[] = {
    {&MEDIASUBTYPE_YV12, 12, MAKEFOURCC('Y', 'V', '1', '2')},
    {&MEDIASUBTYPE_I420, 12, MAKEFOURCC('I', '4', '2', '0')},
    {&MEDIASUBTYPE_IYUV, 12, MAKEFOURCC('I', 'Y', 'U', 'V')},
    {&MEDIASUBTYPE_NV12, 12, MAKEFOURCC('N', 'V', '1', '2')},
    {&MEDIASUBTYPE_YUY2, 16, MAKEFOURCC('Y', 'U', 'Y', '2')},
    {&MEDIASUBTYPE_UYVY, 16, MAKEFOURCC('U', 'Y', 'V', 'Y')},
    {&MEDIASUBTYPE_HDYC, 16, MAKEFOURCC('H', 'D', 'Y', 'C')},
    {&MEDIASUBTYPE_RGB32, 32, BI_RGB},
    {&MEDIASUBTYPE_ARGB32, 32, BI_RGB},
    {&MEDIASUBTYPE_RGB24, 24, BI_RGB},
};

const BitmapFormat& FormatOf(const GUID& subtype) {
  for (const BitmapFormat& format : kBitmapFormats) {
    if (*format.subtype == subtype) return format;
  }
  // A subtype missing from the table is treated as the first entry, 12 bits a pixel.
  return kBitmapFormats[0];
}

}  // namespace

LONG FrameBytes(const GUID& subtype, LONG width, LONG height) {
  // A negative height marks row order only, so the size uses its absolute value.
  const LONG rows = std::abs(height);
  switch (FormatOf(subtype).bitCount) {
    case 12: return width * rows * 3 / 2;
    case 16: return 2 * width * rows;
    // Rounds each row up to a multiple of 4 before multiplying: at width 5, 15 bytes become (15 +
    // 3) / 4 * 4 = 16.
    case 24: return (3 * width + 3) / 4 * 4 * rows;
    default: return 4 * width * rows;
  }
}

CMediaType FrameType(const GUID& subtype, LONG width, LONG height, bool videoInfo2) {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = FormatOf(subtype).bitCount;
  header.biCompression = FormatOf(subtype).compression;
  header.biSizeImage = static_cast<DWORD>(FrameBytes(subtype, width, height));
  CMediaType type(&MEDIATYPE_Video);
  type.SetSubtype(&subtype);
  type.SetSampleSize(header.biSizeImage);
  if (videoInfo2) {
    VIDEOINFOHEADER2 info{};
    // In units of 100 ns: 40 ms a frame, or 25 frames a second.
    info.AvgTimePerFrame = 400000;
    info.bmiHeader = header;
    // The format GUID tells readers which struct the format block holds, so it must change
    // together with the block.
    type.SetFormatType(&FORMAT_VideoInfo2);
    type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof(info));
  } else {
    VIDEOINFOHEADER info{};
    info.AvgTimePerFrame = 400000;
    info.bmiHeader = header;
    type.SetFormatType(&FORMAT_VideoInfo);
    type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof(info));
  }
  return type;
}

}  // namespace processingtest
