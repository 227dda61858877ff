/*
 * Holds the format rules of the mixer: which subtypes it takes and offers, how many bytes their
 * frames need, how an output media type is built, and where inputs are placed. The output table
 * drives both the enumeration by position and the lookup by subtype, so a row supplies the bit
 * count, planes and compression code of the type built from it. The functions keep no state, and
 * sizes are widened before multiplying.
 */
#include "core/plugins/processing/framemix2/mixer_formats.h"

#include <cstddef>
#include <cstdlib>
#include <numeric>

#include "strmbase/uuids.h"

namespace framemix2 {
namespace {

// The row order is the order in which BuildOutputType offers the types by position.
constexpr OutputFormat kOutputFormats[kOutputFormatCount] = {
    {&MEDIASUBTYPE_YV12, 12, 3, MAKEFOURCC('Y', 'V', '1', '2')},
    {&MEDIASUBTYPE_I420, 12, 3, MAKEFOURCC('I', '4', '2', '0')},
    {&MEDIASUBTYPE_IYUV, 12, 3, MAKEFOURCC('I', 'Y', 'U', 'V')},
    {&MEDIASUBTYPE_YUY2, 16, 1, MAKEFOURCC('Y', 'U', 'Y', '2')},
    {&MEDIASUBTYPE_YUYV, 16, 1, MAKEFOURCC('Y', 'U', 'Y', 'V')},
    {&MEDIASUBTYPE_UYVY, 16, 1, MAKEFOURCC('U', 'Y', 'V', 'Y')},
    {&MEDIASUBTYPE_HDYC, 16, 1, MAKEFOURCC('H', 'D', 'Y', 'C')},
};

bool IsPlanar420(const GUID& subtype) {
  return subtype == MEDIASUBTYPE_YV12 || subtype == MEDIASUBTYPE_I420 || subtype == MEDIASUBTYPE_IYUV;
}

size_t Planar420Bytes(int width, int height) {
  // One full luma plane and two chroma planes of half the width and height: 640 x 480 gives 307200
  // + 2 * 76800 = 460800 bytes.
  return static_cast<size_t>(width) * height + 2 * static_cast<size_t>(width / 2) * (height / 2);
}

}  // namespace

// Not range-checked: `position` must be from 0 to kOutputFormatCount - 1.
const OutputFormat& OutputFormatAt(int position) { return kOutputFormats[position]; }

const OutputFormat* OutputFormatOf(const GUID& subtype) {
  for (const OutputFormat& format : kOutputFormats) {
    if (*format.subtype == subtype) return &format;
  }
  return nullptr;
}

bool IsPlanarOutput(const GUID& subtype) { return IsPlanar420(subtype); }

bool IsInputSubtype(const GUID& subtype) {
  return IsPlanar420(subtype) || subtype == MEDIASUBTYPE_YVYU || subtype == MEDIASUBTYPE_YUY2 ||
         subtype == MEDIASUBTYPE_UYVY || subtype == MEDIASUBTYPE_HDYC || subtype == MEDIASUBTYPE_RGB24;
}

const BITMAPINFOHEADER* InputBitmapHeaderOf(const AM_MEDIA_TYPE& type) {
  size_t offset = 0;
  // The MPEG format blocks begin with the plain video info header, so the bitmap header lies at
  // the same offset in both.
  if (type.formattype == FORMAT_VideoInfo || type.formattype == FORMAT_MPEGVideo) {
    offset = offsetof(VIDEOINFOHEADER, bmiHeader);
  } else if (type.formattype == FORMAT_VideoInfo2 || type.formattype == FORMAT_MPEG2Video) {
    offset = offsetof(VIDEOINFOHEADER2, bmiHeader);
  } else {
    return nullptr;
  }
  // The block must reach past the whole bitmap header before a pointer into it is handed out; the
  // pointer lives only as long as `type`'s format block.
  if (!type.pbFormat || type.cbFormat < offset + sizeof(BITMAPINFOHEADER)) return nullptr;
  return reinterpret_cast<const BITMAPINFOHEADER*>(type.pbFormat + offset);
}

size_t InputFrameBytes(const GUID& subtype, int width, int height) {
  if (IsPlanar420(subtype)) return Planar420Bytes(width, height);
  if (subtype == MEDIASUBTYPE_RGB24) return 3 * static_cast<size_t>(width) * height;
  if (IsInputSubtype(subtype)) return 2 * static_cast<size_t>(width) * height;
  // Zero tells the caller that the subtype is not an input format.
  return 0;
}

bool IsDrawableInputSize(LONG width, LONG height) {
  // Even sides make the halved chroma dimensions of 4:2:0 frames exact.
  return width >= 2 && height >= 2 && width <= kMaxSide && height <= kMaxSide && width % 2 == 0 && height % 2 == 0;
}

size_t CompositionBytes(const GUID& outputSubtype, int width, int height) {
  if (IsPlanar420(outputSubtype)) return Planar420Bytes(width, height);
  return 2 * static_cast<size_t>(width) * height;
}

LONGLONG SampleBytes(LONG width, LONG height, WORD bitCount) {
  // Each row is rounded up to whole 32-bit words: 642 pixels of 12 bits are 7704 bits, so 241
  // words or 964 bytes. A negative height counts by its magnitude.
  return (static_cast<LONGLONG>(width) * bitCount + 31) / 32 * 4 * std::llabs(height);
}

HRESULT BuildOutputType(int position, LONG width, LONG height, LONGLONG duration, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  const LONG rows = std::abs(height);
  if (position >= kOutputFormatCount || width < 1 || width > kMaxSide || rows < 1 || rows > kMaxSide) {
    // This is a success code, so a caller enumerating types has to compare with S_OK to notice the
    // end.
    return VFW_S_NO_MORE_ITEMS;
  }
  const OutputFormat& row = kOutputFormats[position];
  VIDEOINFOHEADER2 format{};
  format.rcSource = {0, 0, width, rows};
  format.rcTarget = format.rcSource;
  format.AvgTimePerFrame = duration;
  // Reduces the picture size to its aspect ratio: 1920 x 1080 has the divisor 120 and gives 16:9.
  // Both sides are at least 1 here, so the divisor is never zero.
  const LONG divisor = std::gcd(width, rows);
  format.dwPictAspectRatioX = static_cast<DWORD>(width / divisor);
  format.dwPictAspectRatioY = static_cast<DWORD>(rows / divisor);
  BITMAPINFOHEADER& header = format.bmiHeader;
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = width;
  // Keeps the sign of the requested height, while the rectangles and the aspect ratio use the
  // positive row count.
  header.biHeight = height;
  header.biPlanes = row.planes;
  header.biBitCount = row.bitCount;
  header.biCompression = row.compression;
  header.biSizeImage = static_cast<DWORD>(SampleBytes(width, height, row.bitCount));
  header.biXPelsPerMeter = 1;
  header.biYPelsPerMeter = 1;
  // The bit rate of one frame per duration (the duration's low 32 bits, as
  // the setting was always read).
  const auto interval = static_cast<LONG>(static_cast<DWORD>(duration));
  // 80000000 is 8 bits times the 10,000,000 units of 100 ns in a second: 614400 bytes every 400000
  // units give 122880000 bits per second. An interval of zero or less gives 0 and avoids the
  // division.
  format.dwBitRate =
      interval > 0 ? static_cast<DWORD>(static_cast<LONGLONG>(header.biSizeImage) * 80000000LL / interval) : 0;

  type->InitMediaType();
  type->SetType(&MEDIATYPE_Video);
  type->SetSubtype(row.subtype);
  type->SetFormatType(&FORMAT_VideoInfo2);
  type->SetTemporalCompression(FALSE);
  type->SetSampleSize(header.biSizeImage);
  if (!type->SetFormat(reinterpret_cast<const BYTE*>(&format), sizeof(format))) return E_OUTOFMEMORY;
  return S_OK;
}

// Up to two inputs stand side by side at full height; more make a two by two grid. For three
// inputs at 640 x 480, pin 3 gets {0, 240, 320, 480}. If either side is zero, both are replaced by
// the default size.
RECT InitialPlacement(int pinNumber, int count, LONG width, LONG height) {
  if (width == 0 || height == 0) {
    width = 640;
    height = 480;
  }
  const LONG halfHeight = count > 2 ? height / 2 : height;
  switch (pinNumber) {
    case 1: return {0, 0, width / 2, halfHeight};
    case 2: return {width / 2, 0, width, halfHeight};
    case 3: return {0, height / 2, width / 2, height};
    case 4: return {width / 2, height / 2, width, height};
    default: return {0, 0, 0, 0};
  }
}

RECT AlignPlacement(const RECT& rect, const GUID& outputSubtype) {
  RECT aligned = rect;
  if (outputSubtype == MEDIASUBTYPE_YV12 || outputSubtype == MEDIASUBTYPE_I420) {
    // Clearing low bits rounds each edge down, so 101 becomes 100 here. With the mask of 3 below,
    // a rectangle from 1 to 3 collapses to zero width.
    aligned.left &= ~1;
    aligned.right &= ~1;
    aligned.top &= ~1;
    aligned.bottom &= ~1;
  } else if (OutputFormatOf(outputSubtype)) {
    aligned.left &= ~3;
    aligned.right &= ~3;
  }
  return aligned;
}

}  // namespace framemix2
