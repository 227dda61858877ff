// Dumps of DirectShow media types, bitmap headers and capture capabilities
// into the debug log. A format block shorter than the structure its format
// type names is not read.
#include <memory>

#include "common/debuglog.h"
#include "strmbase/formats.h"
#include "strmbase/mtype.h"
#include "strmbase/uuids.h"

namespace {

// A dump is written when the CUSTOM1 level is at least 2. With the level at exactly 2,
// orvaDbgDisplayConfigCaps writes its first line and orvaDbgLog drops the cropping line, which
// needs 3.
constexpr DWORD kDumpLevel = 2;
constexpr DWORD kCroppingLevel = 3;

// Owns the text from orvaDbgGuidToString and frees it with delete[]. A null text becomes "NULL",
// so a %s argument is never a null pointer. The temporaries in orvaDbgDisplayType live until the
// end of the whole logging statement, so their pointers stay valid during the call.
struct GuidText {
  std::unique_ptr<wchar_t[]> text;
  explicit GuidText(REFGUID guid) : text(orvaDbgGuidToString(guid)) {}
  const wchar_t* c_str() const { return text ? text.get() : L"NULL"; }
};

// Tested up front to save the GUID conversions when nothing would be written; orvaDbgLog makes the
// same test again for each line.
bool Dumping() { return orvaDbgCheckModuleLevel(CUSTOM1, kDumpLevel); }

// Views the format block as a T without copying it. The result is null when the block is missing
// or smaller than T; a larger block passes, since further data may follow the header. The pointer
// is valid only as long as the media type keeps its block.
template <typename T>
const T* FormatBlockAs(const AM_MEDIA_TYPE* mt) {
  if (!mt->pbFormat || mt->cbFormat < sizeof(T)) return nullptr;
  return reinterpret_cast<const T*>(mt->pbFormat);
}

void LogVideoInfo(const VIDEOINFOHEADER& vih) {
  // AvgTimePerFrame counts units of 100 ns, so 333333 means about 30 frames per second.
  orvaDbgLog(CUSTOM1, kDumpLevel,
             L"AM_MEDIA_TYPE: FORMAT == VideoInfo\tAvgTimePerFrame = %.I64d\tBitrate = %d\tBitErrorRate = %d"
             L"\tSource = (%d,%d,%d,%d)\tTarget = (%d,%d,%d,%d)",
             vih.AvgTimePerFrame, vih.dwBitRate, vih.dwBitErrorRate, vih.rcSource.left, vih.rcSource.top,
             vih.rcSource.right, vih.rcSource.bottom, vih.rcTarget.left, vih.rcTarget.top, vih.rcTarget.right,
             vih.rcTarget.bottom);
  orvaDbgDisplayBitmapInfo(&vih.bmiHeader);
}

// Serves two format types, because both blocks start with a VIDEOINFOHEADER2; the caller passes
// the name to print.
void LogVideoInfo2(const wchar_t* formatName, const VIDEOINFOHEADER2& vih) {
  orvaDbgLog(CUSTOM1, kDumpLevel,
             L"AM_MEDIA_TYPE: FORMAT == %s\tAvgTimePerFrame = %.I64d\tBitrate = %d\tBitErrorRate = %d"
             L"\tSource = (%d,%d,%d,%d)\tTarget = (%d,%d,%d,%d)\tInterlaceFlags = 0x%x\tCopyProtectFlags = 0x%x"
             L"\tPictAspectRatioX = %d\tPictAspectRatioY = %d\tReserved1 = %d\tReserved2 = %d",
             formatName, vih.AvgTimePerFrame, vih.dwBitRate, vih.dwBitErrorRate, vih.rcSource.left, vih.rcSource.top,
             vih.rcSource.right, vih.rcSource.bottom, vih.rcTarget.left, vih.rcTarget.top, vih.rcTarget.right,
             vih.rcTarget.bottom, vih.dwInterlaceFlags, vih.dwCopyProtectFlags, vih.dwPictAspectRatioX,
             vih.dwPictAspectRatioY, vih.dwReserved1, vih.dwReserved2);
  orvaDbgDisplayBitmapInfo(&vih.bmiHeader);
}

}  // namespace

void orvaDbgDisplayType(const AM_MEDIA_TYPE* mt) {
  if (!mt || !Dumping()) return;
  orvaDbgLog(CUSTOM1, kDumpLevel, L"AM_MEDIA_TYPE: major type = %s\t subtype = %s\t format type = %s",
             GuidText(mt->majortype).c_str(), GuidText(mt->subtype).c_str(), GuidText(mt->formattype).c_str());
  // The format type, not the major type, selects the structure to read. An unlisted format type,
  // or a block too short for its structure, leaves just the line with the three GUIDs.
  if (mt->formattype == FORMAT_VideoInfo) {
    if (auto* vih = FormatBlockAs<VIDEOINFOHEADER>(mt)) LogVideoInfo(*vih);
  } else if (mt->formattype == FORMAT_VideoInfo2) {
    if (auto* vih = FormatBlockAs<VIDEOINFOHEADER2>(mt)) LogVideoInfo2(L"VideoInfo2", *vih);
  } else if (mt->formattype == FORMAT_MPEG2Video) {
    // An MPEG2VIDEOINFO starts with a VIDEOINFOHEADER2, so reading that prefix is valid; the
    // MPEG-2 fields behind it are not dumped.
    if (auto* info = FormatBlockAs<VIDEOINFOHEADER2>(mt)) LogVideoInfo2(L"MPEG2VideoInfo", *info);
  } else if (mt->formattype == FORMAT_WaveFormatEx) {
    // Names the format only; the audio block is not read, so its size needs no check.
    orvaDbgLog(CUSTOM1, kDumpLevel, L"AM_MEDIA_TYPE: FORMAT == WaveFormatEx\n");
  }
}

// Needs no Dumping() test of its own: it converts nothing beforehand, and orvaDbgLog filters by
// level. The compression code is printed as a decimal number, so the FOURCC NV12 (0x3231564E)
// appears as 842094158.
void orvaDbgDisplayBitmapInfo(const BITMAPINFOHEADER* h) {
  if (!h) return;
  orvaDbgLog(CUSTOM1, kDumpLevel,
             L"BITMAPINFOHEADER: size = %d\twidth = %d\theight = %d\tplanes = %d\tbitcount = %d\tcompression = %d"
             L"\tsizeimage = %d\tbiXPelsPerMeter = %d\tbiYPelsPerMeter = %d\tbiClrUsed = %d\tbiClrImportant = %d",
             h->biSize, h->biWidth, h->biHeight, h->biPlanes, h->biBitCount, h->biCompression, h->biSizeImage,
             h->biXPelsPerMeter, h->biYPelsPerMeter, h->biClrUsed, h->biClrImportant);
}

void orvaDbgDisplayConfigCaps(const VIDEO_STREAM_CONFIG_CAPS* c) {
  if (!c || !Dumping()) return;
  GuidText guid(c->guid);
  // A failed conversion adds a line but does not end the dump; the next line then shows "NULL" as
  // the GUID.
  if (!guid.text) {
    orvaDbgLog(CUSTOM1, kDumpLevel, L"VIDEO_STREAM_CONFIG_CAPS: failed to create string\n");
  }
  orvaDbgLog(CUSTOM1, kDumpLevel,
             L"VIDEO_STREAM_CONFIG_CAPS: guid = %s\tVideoStandard = %d\tInputSize = %dx%d\tMinOutputSize = %dx%d"
             L"\tMaxOutputSize = %dx%d\tMinFrameInterval = %.I64d\tMaxFrameInterval = %.I64d"
             L"\tMinBitsPerSecond = %d\tMaxBitsPerSecond = %d",
             guid.c_str(), c->VideoStandard, c->InputSize.cx, c->InputSize.cy, c->MinOutputSize.cx,
             c->MinOutputSize.cy, c->MaxOutputSize.cx, c->MaxOutputSize.cy, c->MinFrameInterval, c->MaxFrameInterval,
             c->MinBitsPerSecond, c->MaxBitsPerSecond);
  orvaDbgLog(CUSTOM1, kCroppingLevel,
             L"MinCroppingSize = %dx%d\tMaxCroppingSize = %dx%d\tCropGranularity = %d,%d\tCropAlign = %d,%d"
             L"\tOutputGranularity = %d,%d\tStretchTaps = %d,%d\tShrinkTaps = %d,%d",
             c->MinCroppingSize.cx, c->MinCroppingSize.cy, c->MaxCroppingSize.cx, c->MaxCroppingSize.cy,
             c->CropGranularityX, c->CropGranularityY, c->CropAlignX, c->CropAlignY, c->OutputGranularityX,
             c->OutputGranularityY, c->StretchTapsX, c->StretchTapsY, c->ShrinkTapsX, c->ShrinkTapsY);
}
