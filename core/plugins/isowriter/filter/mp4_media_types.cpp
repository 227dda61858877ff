/*
 * Decides which media types an input pin takes and which one it proposes. A connection type is
 * checked for its major type and format block first, then turned into a track format whose codec
 * tag settles the matter. The proposal names only the major type, so the codec is judged when a
 * concrete type is checked.
 */
#include "core/plugins/isowriter/filter/mp4_media_types.h"

#include "core/plugins/isowriter/box/mp4_writer.h"
#include "strmbase/formats.h"
#include "strmbase/uuids.h"
#include "writer/track_format.h"

namespace {

constexpr uint32_t kMpegVideoTag = MP4_FOURCC('m', 'p', 'g', 'v');
constexpr uint32_t kPcmTag = MP4_FOURCC('a', 'r', 'a', 'w');

uint32_t CodecTagOf(const AM_MEDIA_TYPE& type) {
  BS::TrackFormat format;
  BS::TrackFormatFromMediaType(&format, &type);
  return MP4Writer_CodecTag(format);
}

bool IsVideoFormat(const GUID& formatType) {
  return formatType == FORMAT_VideoInfo || formatType == FORMAT_VideoInfo2 || formatType == FORMAT_MPEG2Video;
}

// A wave format shorter than WAVEFORMATEX is never read as one.
bool HasWaveFormat(const AM_MEDIA_TYPE& type) {
  return type.formattype == FORMAT_WaveFormatEx && type.pbFormat && type.cbFormat >= sizeof(WAVEFORMATEX);
}

}  // namespace

HRESULT CheckMP4InputType(const AM_MEDIA_TYPE* type, bool videoPin, bool broadcast) {
  if (!type) return E_POINTER;
  bool accepted = false;
  if (videoPin && type->majortype == MEDIATYPE_Video && IsVideoFormat(type->formattype)) {
    const uint32_t tag = CodecTagOf(*type);
    // A zero tag means no usable codec, so the MP4 muxers refuse it; the broadcast writer takes
    // the single tag `mpgv`.
    accepted = broadcast ? tag == kMpegVideoTag : tag != 0;
  } else if (!videoPin && type->majortype == MEDIATYPE_Audio && HasWaveFormat(*type)) {
    const uint32_t tag = CodecTagOf(*type);
    accepted = broadcast ? tag == kPcmTag : tag != 0;
  }
  return accepted ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT GetMP4InputType(int position, CMediaType* type, bool videoPin) {
  if (!type) return E_POINTER;
  // There is one proposal, at position 0; position 1 already ends the enumeration.
  if (position != 0) return VFW_S_NO_MORE_ITEMS;
  type->SetType(videoPin ? &MEDIATYPE_Video : &MEDIATYPE_Audio);
  type->SetSubtype(&GUID_NULL);
  return S_OK;
}
