/*
 * Translates between DirectShow media types and FrameFormat, and computes frame sizes. A single
 * table decides which subtypes count as uncompressed, and the size functions and VideoMediaType
 * depend on it: a size of 0 is what marks a format as compressed there. FrameFormatOf reads a type
 * through BitmapHeaderOf, and VideoMediaType writes one with the same sign rule for the height.
 */
#include "video/video_format.h"

#include <cstdlib>
#include <cstring>

namespace video {
namespace {

struct SubtypeInfo {
  GUID subtype;
  WORD bitCount;
};

// The 20 for v210 is its nominal depth; its frame size comes from V210RowBytes, not from this
// number.
constexpr SubtypeInfo kUncompressed[] = {
    {MEDIASUBTYPE_RGB24, 24}, {MEDIASUBTYPE_RGB32, 32}, {MEDIASUBTYPE_YUY2, 16}, {MEDIASUBTYPE_UYVY, 16},
    {MEDIASUBTYPE_HDYC, 16},  {MEDIASUBTYPE_YVYU, 16},  {MEDIASUBTYPE_I420, 12}, {MEDIASUBTYPE_IYUV, 12},
    {MEDIASUBTYPE_YV12, 12},  {MEDIASUBTYPE_NV12, 12},  {MEDIASUBTYPE_v210, 20},
};

const SubtypeInfo* Find(const GUID& subtype) {
  for (const SubtypeInfo& info : kUncompressed) {
    if (info.subtype == subtype) return &info;
  }
  return nullptr;
}

// v210 packs 6 pixels into 16 bytes; rows are padded to 128 bytes.
LONG V210RowBytes(int width) { return ((width + 47) / 48) * 128; }

}  // namespace

bool IsUncompressed(const GUID& subtype) { return Find(subtype) != nullptr; }

bool IsRgb(const GUID& subtype) { return subtype == MEDIASUBTYPE_RGB24 || subtype == MEDIASUBTYPE_RGB32; }

WORD BitCount(const GUID& subtype) {
  const SubtypeInfo* info = Find(subtype);
  return info ? info->bitCount : 0;
}

LONG ImageSize(const GUID& subtype, int width, int height) {
  if (!Find(subtype) || width <= 0 || height <= 0) return 0;
  if (subtype == MEDIASUBTYPE_v210) return V210RowBytes(width) * height;
  // Luma takes a byte per pixel and each chroma plane a quarter of that, rounded up per side: 640
  // x 480 gives 307200 + 2 * 76800 = 460800.
  if (BitCount(subtype) == 12) return width * height + 2 * (((width + 1) / 2) * ((height + 1) / 2));
  return width * height * (BitCount(subtype) / 8);
}

LONGLONG DibImageSize(WORD bitCount, LONG width, LONG height) {
  // 24 bits by 5 pixels are 120 bits, which round up to 4 words or 16 bytes. llabs makes a
  // negative height count like a positive one.
  const LONGLONG rowBytes = (static_cast<LONGLONG>(bitCount) * width + 31) / 32 * 4;
  return std::llabs(rowBytes * height);
}

// The result points into the type's own format block, so it lives no longer than that block. The
// size is checked before the cast, so a block too short for its structure gives null.
BITMAPINFOHEADER* BitmapHeaderOf(const AM_MEDIA_TYPE& type) {
  if (!type.pbFormat) return nullptr;
  if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    return &reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
  }
  if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    return &reinterpret_cast<VIDEOINFOHEADER2*>(type.pbFormat)->bmiHeader;
  }
  return nullptr;
}

std::optional<FrameFormat> FrameFormatOf(const AM_MEDIA_TYPE& type) {
  const BITMAPINFOHEADER* header = BitmapHeaderOf(type);
  if (!header) return std::nullopt;
  FrameFormat format;
  format.subtype = type.subtype;
  format.width = header->biWidth;
  format.height = std::abs(header->biHeight);
  format.bottomUp = IsRgb(type.subtype) && header->biHeight > 0;
  // BitmapHeaderOf has accepted the type, so anything other than FORMAT_VideoInfo is
  // FORMAT_VideoInfo2 here.
  format.interval = type.formattype == FORMAT_VideoInfo
                        ? reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->AvgTimePerFrame
                        : reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->AvgTimePerFrame;
  return format;
}

CMediaType VideoMediaType(const FrameFormat& format, WORD compressedBitCount) {
  CMediaType type(&MEDIATYPE_Video);
  type.SetSubtype(&format.subtype);
  type.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER info{};
  info.AvgTimePerFrame = format.interval;
  BITMAPINFOHEADER& header = info.bmiHeader;
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = format.width;
  // The inverse of FrameFormatOf: only top-down RGB gets a negative height.
  header.biHeight = IsRgb(format.subtype) && !format.bottomUp ? -format.height : format.height;
  header.biPlanes = 1;
  const LONG size = ImageSize(format.subtype, format.width, format.height);
  if (size > 0) {
    header.biBitCount = BitCount(format.subtype);
    // For subtypes built from a FOURCC, Data1 of the GUID is that code.
    header.biCompression = IsRgb(format.subtype) ? BI_RGB : format.subtype.Data1;
    header.biSizeImage = static_cast<DWORD>(size);
    type.SetSampleSize(static_cast<ULONG>(size));
  } else {
    header.biBitCount = compressedBitCount;
    header.biCompression = format.subtype.Data1;
    header.biSizeImage = static_cast<DWORD>(format.width * format.height * compressedBitCount / 8);
    type.SetVariableSize();
    type.SetTemporalCompression(TRUE);
  }
  if (format.interval > 0) {
    // The interval counts units of 100 ns, 10,000,000 to the second: 460800 bytes every 400000
    // units give 92,160,000 bits per second. The product needs 64 bits before the division.
    info.dwBitRate = static_cast<DWORD>(static_cast<LONGLONG>(header.biSizeImage) * 8 * 10'000'000 / format.interval);
  }
  type.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof(info));
  return type;
}

}  // namespace video
