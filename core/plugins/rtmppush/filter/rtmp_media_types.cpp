/*
 * Decides which media types the writer's two inputs accept and which type each one suggests. The
 * pin index selects the video or the audio rules. Format blocks come from the connecting filter,
 * so their presence and length are checked before a field is read, and fields are copied out with
 * memcpy, which needs no alignment.
 */
#include "core/plugins/rtmppush/filter/rtmp_media_types.h"

#include <cstddef>
#include <cstring>

#include "common/debuglog.h"
#include "strmbase/formats.h"
#include "strmbase/uuids.h"
#include "winbase/hresult.h"

namespace {

constexpr WORD kWaveFormatAdtsAac = 0x1600;
// Audio subtypes carry the wave format tag in the same place as a FourCC, so the same helper
// builds this one.
constexpr GUID kSubtypeAdtsAac = FourCCGuid(kWaveFormatAdtsAac);

// The video header every accepted format block starts with, or null when the
// format type is not one of them or the block is too short for it.
const VIDEOINFOHEADER* VideoHeaderOf(const CMediaType& type) {
  std::size_t needed = 0;
  if (type.formattype == FORMAT_VideoInfo) {
    needed = sizeof(VIDEOINFOHEADER);
  } else if (type.formattype == FORMAT_VideoInfo2 || type.formattype == FORMAT_MPEG2Video) {
    // An MPEG-2 format block begins with a VIDEOINFOHEADER2, hence the shared minimum.
    needed = sizeof(VIDEOINFOHEADER2);
  } else {
    return nullptr;
  }
  if (!type.Format() || type.FormatLength() < needed) return nullptr;
  // VIDEOINFOHEADER2 begins with the same fields up to AvgTimePerFrame.
  return reinterpret_cast<const VIDEOINFOHEADER*>(type.Format());
}

HRESULT CheckVideoType(const CMediaType& type) {
  if (type.majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
  const VIDEOINFOHEADER* header = VideoHeaderOf(type);
  if (!header) return VFW_E_TYPE_NOT_ACCEPTED;
  REFERENCE_TIME averageTimePerFrame = 0;
  // The frame time is only logged; no value of it refuses the type.
  std::memcpy(&averageTimePerFrame, reinterpret_cast<const BYTE*>(header) + offsetof(VIDEOINFOHEADER, AvgTimePerFrame),
              sizeof averageTimePerFrame);
  orvaDbgLog(TRACE, 3, L"CheckVideoType:AverageTimePerFrame %I64d", averageTimePerFrame);
  return S_OK;
}

// Returns 0 when there is no readable wave format, which matches neither AAC tag.
WORD FormatTagOf(const CMediaType& type) {
  WORD tag = 0;
  if (type.formattype == FORMAT_WaveFormatEx && type.Format() && type.FormatLength() >= sizeof tag) {
    std::memcpy(&tag, type.Format(), sizeof tag);
  }
  return tag;
}

// Either the subtype or the format tag is enough.
bool IsAac(const CMediaType& type) {
  if (type.subtype == MEDIASUBTYPE_AAC || type.subtype == kSubtypeAdtsAac) return true;
  const WORD tag = FormatTagOf(type);
  return tag == WAVE_FORMAT_RAW_AAC1 || tag == kWaveFormatAdtsAac;
}

HRESULT CheckAudioType(const CMediaType& type) {
  if (type.majortype != MEDIATYPE_Audio || !IsAac(type)) return VFW_E_TYPE_NOT_ACCEPTED;
  // Only the bytes up to the end of the sample rate are required, 4 + 4 = 8, so a block shorter
  // than a whole WAVEFORMATEX can pass.
  constexpr std::size_t kRateEnd = offsetof(WAVEFORMATEX, nSamplesPerSec) + sizeof(DWORD);
  if (!type.Format() || type.FormatLength() < kRateEnd) return VFW_E_TYPE_NOT_ACCEPTED;
  DWORD sampleRate = 0;
  std::memcpy(&sampleRate, type.Format() + offsetof(WAVEFORMATEX, nSamplesPerSec), sizeof sampleRate);
  // Both limits are themselves accepted.
  if (sampleRate < kMinAudioSampleRate || sampleRate > kMaxAudioSampleRate) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

}  // namespace

HRESULT CheckRtmpInputType(const CMediaType* type, int pinIndex) {
  if (!type) return E_POINTER;
  if (pinIndex == kRtmpVideoPin) return CheckVideoType(*type);
  if (pinIndex == kRtmpAudioPin) return CheckAudioType(*type);
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT GetRtmpInputType(int position, CMediaType* type, int pinIndex) {
  if (!type) return E_POINTER;
  // Each pin suggests a single type, at position 0. VFW_S_NO_MORE_ITEMS is a success code, so
  // callers must compare with S_OK.
  if (position != 0) return VFW_S_NO_MORE_ITEMS;
  if (pinIndex == kRtmpVideoPin) {
    type->SetType(&MEDIATYPE_Video);
    // No format block is set here, though CheckRtmpInputType demands one; the suggestion names
    // only major type and subtype.
    type->SetSubtype(&MEDIASUBTYPE_H264);
    return S_OK;
  }
  if (pinIndex == kRtmpAudioPin) {
    type->SetType(&MEDIATYPE_Audio);
    type->SetSubtype(&MEDIASUBTYPE_AAC);
    return S_OK;
  }
  return VFW_S_NO_MORE_ITEMS;
}
