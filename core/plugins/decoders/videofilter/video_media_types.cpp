/*
 * Reads and completes the format blocks of video media types. GetBitmapInfoHeader is the common
 * gate: it finds the bitmap header for the format type and proves the block long enough, and
 * GetVideoDimensions and NormalizeVideoMediaType rely on that before they touch the block.
 * GetVideoDimensions then lets an MPEG sequence header override the block's size and aspect.
 * NormalizeVideoMediaType alone changes the type, replacing its block with one of the size in the
 * layout table.
 */
#include "core/plugins/decoders/videofilter/video_media_types.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numeric>

#include "com/taskmem.h"

namespace {

constexpr DWORD Fourcc(char a, char b, char c, char d) { return MAKEFOURCC(a, b, c, d); }

constexpr size_t kVideoInfoHeaderBytes = offsetof(VIDEOINFOHEADER, bmiHeader);    // 48
constexpr size_t kVideoInfo2HeaderBytes = offsetof(VIDEOINFOHEADER2, bmiHeader);  // 72

// Sizes are the whole block: 48 + 40 = 88 bytes for VideoInfo and 72 + 40 = 112 for VideoInfo2,
// plus 12 bytes for three colour masks, giving 100 and 124.
struct KnownLayout {
  const GUID* subtype;
  DWORD compression;
  ULONG videoInfoBytes;
  ULONG videoInfo2Bytes;
  DWORD masks[3];
};

// Subtype and compression together form the key, so an RGB subtype has one row for BI_RGB and one
// for BI_BITFIELDS. Types without a row, UYVY for example, are left as they came.
const KnownLayout kKnownLayouts[] = {
    {&MEDIASUBTYPE_YUY2, Fourcc('Y', 'U', 'Y', '2'), 88, 112, {}},
    {&MEDIASUBTYPE_YV12, Fourcc('Y', 'V', '1', '2'), 88, 112, {}},
    {&MEDIASUBTYPE_I420, Fourcc('I', '4', '2', '0'), 88, 112, {}},
    {&MEDIASUBTYPE_IYUV, Fourcc('I', 'Y', 'U', 'V'), 88, 112, {}},
    {&MEDIASUBTYPE_RGB32, BI_RGB, 88, 112, {}},
    {&MEDIASUBTYPE_ARGB32, BI_RGB, 88, 112, {}},
    {&MEDIASUBTYPE_RGB24, BI_RGB, 88, 112, {}},
    {&MEDIASUBTYPE_RGB32, BI_BITFIELDS, 100, 124, {0xFF0000, 0xFF00, 0xFF}},
    {&MEDIASUBTYPE_ARGB32, BI_BITFIELDS, 100, 124, {0xFF0000, 0xFF00, 0xFF}},
    {&MEDIASUBTYPE_RGB24, BI_BITFIELDS, 100, 124, {0xFF0000, 0xFF00, 0xFF}},
    {&MEDIASUBTYPE_RGB565, BI_RGB, 88, 112, {}},
    {&MEDIASUBTYPE_RGB565, BI_BITFIELDS, 100, 124, {0xF800, 0x7E0, 0x1F}},
    {&MEDIASUBTYPE_RGB555, BI_RGB, 88, 112, {}},
    {&MEDIASUBTYPE_RGB555, BI_BITFIELDS, 100, 124, {0x7C00, 0x3E0, 0x1F}},
};

// ISO/IEC 11172-2 pel aspect ratios by aspect code 0 to 15.
constexpr double kMpeg1PelAspect[16] = {1.0,    0.6735, 0.7031, 0.7615, 0.8055, 0.8437, 0.8935, 0.9157,
                                        0.9815, 1.0255, 1.0695, 1.095,  1.1575, 1.2015, 1.0,    1.0};

bool IsVideoInfoLike(const GUID& format) { return format == FORMAT_VideoInfo || format == FORMAT_MPEGVideo; }
bool IsVideoInfo2Like(const GUID& format) { return format == FORMAT_VideoInfo2 || format == FORMAT_MPEG2Video; }

// The sequence header stored in an MPEG-1 or MPEG-2 video block, or null.
const BYTE* SequenceHeader(const AM_MEDIA_TYPE& type) {
  // The 8 bytes are what DimensionsFromSequenceHeader reads, so both the block's length and the
  // stated header length must cover them. The caller has to have ruled out a null pbFormat.
  if (type.formattype == FORMAT_MPEGVideo && type.cbFormat >= offsetof(MPEG1VIDEOINFO, bSequenceHeader) + 8) {
    const auto* info = reinterpret_cast<const MPEG1VIDEOINFO*>(type.pbFormat);
    if (info->cbSequenceHeader < 8) return nullptr;
    return reinterpret_cast<const BYTE*>(info->bSequenceHeader);
  }
  if (type.formattype == FORMAT_MPEG2Video && type.cbFormat >= offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + 8) {
    const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(type.pbFormat);
    if (info->cbSequenceHeader < 8) return nullptr;
    return reinterpret_cast<const BYTE*>(info->dwSequenceHeader);
  }
  return nullptr;
}

// Size and aspect from an MPEG sequence header (00 00 01 B3).
bool DimensionsFromSequenceHeader(const AM_MEDIA_TYPE& type, LONGLONG* w, LONGLONG* h, LONGLONG* x, LONGLONG* y) {
  const BYTE* header = SequenceHeader(type);
  // Without the start code the outputs are left unwritten, which lets the caller keep the values
  // it already has. Width and height are the next two 12-bit fields: bytes 2D 02 40 give 0x2D0 =
  // 720 and 0x240 = 576.
  if (!header || header[0] != 0 || header[1] != 0 || header[2] != 1 || header[3] != 0xB3) return false;
  *w = (header[4] << 4) | (header[5] >> 4);
  *h = ((header[5] & 0x0F) << 8) | header[6];
  const int code = header[7] >> 4;
  if (type.formattype == FORMAT_MPEGVideo) {
    *x = static_cast<LONGLONG>(*w / kMpeg1PelAspect[code] + 0.5);
    *y = *h;
  } else if (code == 2 || code == 3 || code == 4) {
    // Indexed directly by the code, so the first two rows are only fillers; code 3 yields 16:9 as
    // a display aspect, independent of the coded size.
    static constexpr LONGLONG kDisplay[5][2] = {{1, 1}, {1, 1}, {4, 3}, {16, 9}, {221, 100}};
    *x = kDisplay[code][0];
    *y = kDisplay[code][1];
  } else {  // square samples, or a code out of range
    *x = *w;
    *y = *h;
  }
  return true;
}

int ToInt(LONGLONG value) { return static_cast<int>(std::clamp<LONGLONG>(value, INT_MIN, INT_MAX)); }

// Halves a pair until both fit 32 bits (only for aspects with no common factor).
void FitInt(LONGLONG* x, LONGLONG* y) {
  // Both sides are halved together to keep the ratio nearly the same. Rounding up keeps a small
  // positive side from reaching 0: 3000000000 : 1 becomes 1500000000 : 1.
  while (*x > INT_MAX || *y > INT_MAX) {
    *x = (*x + 1) / 2;
    *y = (*y + 1) / 2;
  }
}

}  // namespace

// The header fixes the number of rows: an extra row would not compile, while a missing one would
// leave a null subtype pointer at the end. BI_RGB rows stand before the BI_BITFIELDS rows of the
// same subtypes, so they are proposed first.
const OutputTypeRow kOutputTypes[kOutputTypeRows] = {
    {&MEDIASUBTYPE_YV12, 3, 12, Fourcc('Y', 'V', '1', '2')},
    {&MEDIASUBTYPE_I420, 3, 12, Fourcc('I', '4', '2', '0')},
    {&MEDIASUBTYPE_IYUV, 3, 12, Fourcc('I', 'Y', 'U', 'V')},
    {&MEDIASUBTYPE_YUY2, 1, 16, Fourcc('Y', 'U', 'Y', '2')},
    {&MEDIASUBTYPE_UYVY, 1, 16, Fourcc('U', 'Y', 'V', 'Y')},
    {&MEDIASUBTYPE_ARGB32, 1, 32, BI_RGB},
    {&MEDIASUBTYPE_RGB32, 1, 32, BI_RGB},
    {&MEDIASUBTYPE_RGB24, 1, 24, BI_RGB},
    {&MEDIASUBTYPE_RGB565, 1, 16, BI_RGB},
    {&MEDIASUBTYPE_RGB555, 1, 16, BI_RGB},
    {&MEDIASUBTYPE_ARGB32, 1, 32, BI_BITFIELDS},
    {&MEDIASUBTYPE_RGB32, 1, 32, BI_BITFIELDS},
    {&MEDIASUBTYPE_RGB24, 1, 24, BI_BITFIELDS},
    {&MEDIASUBTYPE_RGB565, 1, 16, BI_BITFIELDS},
    {&MEDIASUBTYPE_RGB555, 1, 16, BI_BITFIELDS},
};

bool GetBitmapInfoHeader(const AM_MEDIA_TYPE* type, BITMAPINFOHEADER* header) {
  if (!type || !header) return false;
  std::memset(header, 0, sizeof *header);
  size_t offset = 0;
  if (IsVideoInfoLike(type->formattype)) {
    offset = kVideoInfoHeaderBytes;
  } else if (IsVideoInfo2Like(type->formattype)) {
    offset = kVideoInfo2HeaderBytes;
  } else {
    return false;
  }
  // The offset plus 40 bytes must fit, so a VideoInfo block needs 88 bytes and a VideoInfo2 block
  // 112. On failure the header stays zeroed.
  if (!type->pbFormat || type->cbFormat < offset + sizeof *header) return false;
  std::memcpy(header, type->pbFormat + offset, sizeof *header);
  return true;
}

void ReduceAspect(LONGLONG* x, LONGLONG* y) {
  // The divisor is 0 only when both values are 0. One zero is allowed: 0 and 5 become 0 and 1.
  const LONGLONG divisor = std::gcd(*x, *y);
  if (divisor == 0) return;
  *x /= divisor;
  *y /= divisor;
}

bool GetVideoDimensions(const AM_MEDIA_TYPE* type, int* width, int* height, int* aspectX, int* aspectY) {
  *width = *height = *aspectX = *aspectY = 0;
  BITMAPINFOHEADER header;
  if (!GetBitmapInfoHeader(type, &header)) return false;
  LONGLONG w = header.biWidth;
  // Height may be negative for top-down pictures. Widening before taking the absolute value keeps
  // the smallest 32-bit value from overflowing.
  LONGLONG h = std::llabs(static_cast<LONGLONG>(header.biHeight));
  LONGLONG x = 0;
  LONGLONG y = 0;
  if (IsVideoInfoLike(type->formattype)) {
    // The pels-per-metre pair carries the picture aspect: x : y = width x Y : height x X.
    LONGLONG pelsX = header.biXPelsPerMeter;
    LONGLONG pelsY = header.biYPelsPerMeter;
    // For 720 x 576 with 4500 by 6400 pels per metre the pair reduces to X 45 and Y 64; x = 720 *
    // 64 = 46080 and y = 576 * 45 = 25920, which later reduce to 16:9.
    ReduceAspect(&pelsY, &pelsX);
    x = w * pelsY;
    y = h * pelsX;
  } else {
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER2*>(type->pbFormat);
    x = info->dwPictAspectRatioX;
    y = info->dwPictAspectRatioY;
  }
  // A missing density or ratio on either side falls back to square samples, with the picture size
  // as the aspect.
  if (x == 0 || y == 0) {
    x = w;
    y = h;
  }
  // The result can be ignored, because a failed call leaves all four values as they are.
  DimensionsFromSequenceHeader(*type, &w, &h, &x, &y);
  ReduceAspect(&x, &y);
  FitInt(&x, &y);
  *width = ToInt(w);
  *height = ToInt(h);
  *aspectX = ToInt(x);
  *aspectY = ToInt(y);
  return true;
}

void NormalizeVideoMediaType(AM_MEDIA_TYPE* type) {
  const bool videoInfo = type->formattype == FORMAT_VideoInfo;
  // MPEG blocks are excluded, since they carry a sequence header behind the bitmap header that a
  // rebuilt block would lose.
  if ((!videoInfo && type->formattype != FORMAT_VideoInfo2) || !type->pbFormat) return;
  const size_t headerBytes = videoInfo ? sizeof(VIDEOINFOHEADER) : sizeof(VIDEOINFOHEADER2);
  BITMAPINFOHEADER bitmap;
  if (type->cbFormat < headerBytes || !GetBitmapInfoHeader(type, &bitmap)) return;
  for (const KnownLayout& layout : kKnownLayouts) {
    if (*layout.subtype != type->subtype || layout.compression != bitmap.biCompression) continue;
    const ULONG bytes = videoInfo ? layout.videoInfoBytes : layout.videoInfo2Bytes;
    BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(bytes));
    // The old block is still in place here, so running out of memory leaves the type unchanged and
    // usable.
    if (!block) return;
    std::memset(block, 0, bytes);
    // Only the fixed header is carried over; whatever followed it in the old block is dropped and,
    // for BI_BITFIELDS, replaced by the table's masks.
    std::memcpy(block, type->pbFormat, headerBytes);
    if (bytes > headerBytes) std::memcpy(block + headerBytes, layout.masks, sizeof layout.masks);
    // Freed only after the copy above has read from it. The block is allocated with CoTaskMemAlloc
    // because the media type's owner releases it with CoTaskMemFree.
    CoTaskMemFree(type->pbFormat);
    type->pbFormat = block;
    type->cbFormat = bytes;
    return;
  }
}

bool GetVideoRates(const AM_MEDIA_TYPE* type, VideoRates* rates) {
  // A rejected type leaves the rates as the caller set them. The VIDEOINFOHEADER size suffices for
  // VideoInfo2 blocks too, as only the leading fields common to both are read.
  if (!type || !type->pbFormat || type->cbFormat < sizeof(VIDEOINFOHEADER) ||
      !(IsVideoInfoLike(type->formattype) || IsVideoInfo2Like(type->formattype))) {
    return false;
  }
  const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
  rates->avgTimePerFrame = info->AvgTimePerFrame;
  rates->bitRate = info->dwBitRate;
  rates->bitErrorRate = info->dwBitErrorRate;
  return true;
}
