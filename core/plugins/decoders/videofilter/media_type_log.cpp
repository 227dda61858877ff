/*
 * Writes a media type to the debug log field by field. LogMediaType prints the general part, then
 * picks the video branch by format type and the audio branch by major type. Format blocks are
 * copied into local structures after a size check, so a short or absent block merely shortens the
 * output. Nothing in the type is changed.
 */
#include "core/plugins/decoders/videofilter/media_type_log.h"

#include <algorithm>
#include <cstring>

#include "core/plugins/decoders/debuglog/debuglog.h"
#include "core/plugins/decoders/videofilter/video_media_types.h"

namespace {

bool IsVideoFormat(const GUID& format) {
  return format == FORMAT_VideoInfo || format == FORMAT_VideoInfo2 || format == FORMAT_MPEGVideo ||
         format == FORMAT_MPEG2Video;
}

void LogBitmap(const BITMAPINFOHEADER& bitmap) {
  if (bitmap.biSize) orvaDbgLogTrace(5, "Size of BITMAPINFO structure %d", bitmap.biSize);
  // Small values are plain compression numbers such as BI_RGB (0) and BI_BITFIELDS (3); larger
  // ones are taken as four characters.
  if (bitmap.biCompression <= 255) {
    orvaDbgLogTrace(2, "%dx%dx%d bit  (%d)", bitmap.biWidth, bitmap.biHeight, bitmap.biBitCount, bitmap.biCompression);
  } else {
    // The precision of 4 is required: the field's four bytes have no terminating zero, and without
    // it the read would run on into the next field.
    orvaDbgLogTrace(2, "%dx%dx%d bit '%4.4hs'", bitmap.biWidth, bitmap.biHeight, bitmap.biBitCount,
                    reinterpret_cast<const char*>(&bitmap.biCompression));
  }
  if (bitmap.biSizeImage) orvaDbgLogTrace(2, "Image size %d", bitmap.biSizeImage);
  if (bitmap.biPlanes) orvaDbgLogTrace(5, "Planes %d", bitmap.biPlanes);
  if (bitmap.biXPelsPerMeter) {
    orvaDbgLogTrace(5, "X Pels per metre %d", bitmap.biXPelsPerMeter);
    orvaDbgLogTrace(5, "Y Pels per metre %d", bitmap.biYPelsPerMeter);
  }
  if (bitmap.biClrUsed) orvaDbgLogTrace(5, "Colours used %d", bitmap.biClrUsed);
}

void LogVideoFormat(const AM_MEDIA_TYPE& type) {
  // The rectangles and rates sit at the same offsets in the four video blocks, so the
  // VIDEOINFOHEADER size is enough for them. The bitmap header does not, and is fetched through
  // GetBitmapInfoHeader, which knows both offsets.
  if (!type.pbFormat || type.cbFormat < sizeof(VIDEOINFOHEADER)) return;
  VIDEOINFOHEADER info;
  std::memcpy(&info, type.pbFormat, sizeof info);
  orvaDbgLogTrace(2, "Bitrate %d, AvgTimePerFrame %d", info.dwBitRate, static_cast<int>(info.AvgTimePerFrame));
  const RECT& s = info.rcSource;
  const RECT& t = info.rcTarget;
  orvaDbgLogTrace(5, "Source rectangle (Left %d Top %d Right %d Bottom %d)", s.left, s.top, s.right, s.bottom);
  orvaDbgLogTrace(5, "Target rectangle (Left %d Top %d Right %d Bottom %d)", t.left, t.top, t.right, t.bottom);
  BITMAPINFOHEADER bitmap;
  if (GetBitmapInfoHeader(&type, &bitmap)) LogBitmap(bitmap);
  if (type.formattype == FORMAT_MPEGVideo || type.formattype == FORMAT_MPEG2Video) {
    orvaDbgLogTrace(2, "MPEG Sequence Header found.");
  }
}

void LogWaveFormat(const AM_MEDIA_TYPE& type) {
  orvaDbgLogTrace(2, "     Subtype %hs", GuidName(type.subtype).c_str());
  // The first 16 bytes hold every field up to wBitsPerSample; a block of 16 or 17 bytes is still
  // logged, but without cbSize, which needs 18. The zeroed structure and the bounded copy cover
  // such short blocks.
  if (type.subtype == MEDIASUBTYPE_MPEG1Packet || !type.pbFormat || type.cbFormat < 16) return;
  WAVEFORMATEX wave{};
  std::memcpy(&wave, type.pbFormat, std::min<size_t>(type.cbFormat, sizeof wave));
  orvaDbgLogTrace(2, "wFormatTag %u", wave.wFormatTag);
  orvaDbgLogTrace(2, "nChannels %u", wave.nChannels);
  orvaDbgLogTrace(2, "nSamplesPerSec %lu", wave.nSamplesPerSec);
  orvaDbgLogTrace(2, "nAvgBytesPerSec %lu", wave.nAvgBytesPerSec);
  orvaDbgLogTrace(2, "nBlockAlign %u", wave.nBlockAlign);
  orvaDbgLogTrace(2, "wBitsPerSample %u", wave.wBitsPerSample);
  if (type.cbFormat >= 18) orvaDbgLogTrace(2, "cbSize %u", wave.cbSize);
}

}  // namespace

void LogMediaType(const char* caption, const AM_MEDIA_TYPE* type) {
  if (!type) return;
  orvaDbgLogTrace(5, "");
  orvaDbgLogTrace(2, "%s  M type %s  S type %s", caption, GuidName(type->majortype).c_str(),
                  GuidName(type->subtype).c_str());
  orvaDbgLogTrace(5, type->bTemporalCompression ? "Temporally compressed" : "Not temporally compressed");
  if (type->bFixedSizeSamples) {
    orvaDbgLogTrace(5, "Sample size %d", type->lSampleSize);
  } else {
    orvaDbgLogTrace(5, "Variable size samples");
  }
  // The block's layout depends on formattype, so that and not the major type chooses this branch.
  if (IsVideoFormat(type->formattype)) LogVideoFormat(*type);
  orvaDbgLogTrace(2, "     Format type %hs", GuidName(type->formattype).c_str());
  if (type->majortype == MEDIATYPE_Audio) LogWaveFormat(*type);
}
