/*
 * Decides which media types the two input pins take and which they propose. A check goes by pin
 * index to the video or audio rule: video is judged by major type and subtype alone, audio also by
 * its WAVEFORMATEX block and sample rate. Proposals come from fixed lists indexed by position, and
 * the audio proposals are a separate list from the accepted ones. Once a pin is connected, its
 * type is turned into the track format the sink receives.
 */
#include "core/plugins/tspush/filter/ts_media_types.h"

#include <cstddef>
#include <cstring>

#include "com/guidliteral.h"
#include "common/debuglog.h"
#include "strmbase/formats.h"
#include "strmbase/uuids.h"

namespace {

// GUIDs compare byte for byte, so the lower-case code needs its own entry beside
// MEDIASUBTYPE_H264.
constexpr GUID kSubtypeH264Lower = FourCCGuid(MAKEFOURCC('h', '2', '6', '4'));
constexpr GUID kSubtypeH264Other = com::GuidLiteral("{8D2D71CB-243F-45E3-B2D8-5FD7967EC09B}");
constexpr GUID kSubtypeMpegAudioTag = FourCCGuid(WAVE_FORMAT_MPEG);
constexpr DWORD kMinSampleRate = 4000;
constexpr DWORD kMaxSampleRate = 50000;
// The packed size of WAVEFORMATEX with its cbSize field, written out so that it does not depend on
// how the compiler pads the struct.
constexpr ULONG kWaveFormatExSize = 18;

// Serves both as the accepted set and as the proposals, so GetTsInputType relies on it holding
// four entries.
constexpr GUID kVideoSubtypes[] = {MEDIASUBTYPE_MPEG2_VIDEO, MEDIASUBTYPE_H264, kSubtypeH264Lower, kSubtypeH264Other};
constexpr GUID kAudioSubtypes[] = {MEDIASUBTYPE_MPEG2_AUDIO, MEDIASUBTYPE_MPEG1AudioPayload, kSubtypeMpegAudioTag,
                                   MEDIASUBTYPE_AAC};
constexpr GUID kProposedAudioSubtypes[] = {MEDIASUBTYPE_MPEG1AudioPayload, MEDIASUBTYPE_MPEG2_AUDIO, MEDIASUBTYPE_AAC,
                                           MEDIASUBTYPE_PCM};

template <std::size_t N>
bool IsOneOf(const GUID& subtype, const GUID (&list)[N]) {
  for (const GUID& entry : list) {
    if (entry == subtype) return true;
  }
  return false;
}

HRESULT Refuse(const wchar_t* text) {
  orvaDbgLog(TRACE, 2, text);
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CheckAudioType(const CMediaType& type) {
  if (type.majortype != MEDIATYPE_Audio) return VFW_E_TYPE_NOT_ACCEPTED;
  if (!IsOneOf(type.subtype, kAudioSubtypes)) {
    orvaDbgLog(TRACE, 2, L"CheckAudioMediaType failed (1)");
    orvaDbgDisplayType(&type);
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The size is checked before the sample rate is read, so the read below stays inside the block.
  if (type.formattype != FORMAT_WaveFormatEx || type.cbFormat < kWaveFormatExSize) {
    return Refuse(L"CheckAudioMediaType failed (2)");
  }
  if (!type.pbFormat) return Refuse(L"CheckAudioMediaType failed (3)");
  DWORD sampleRate = 0;
  // Copied rather than read through a cast pointer, since a byte block promises no alignment for a
  // DWORD.
  std::memcpy(&sampleRate, type.pbFormat + offsetof(WAVEFORMATEX, nSamplesPerSec), sizeof sampleRate);
  // Both limits are themselves accepted: 44100 and 50000 pass, 96000 is refused.
  if (sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate) {
    orvaDbgLog(TRACE, 2, L"CheckAudioMediaType failed (4) %d", static_cast<int>(sampleRate));
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

HRESULT CheckVideoType(const CMediaType& type) {
  return type.majortype == MEDIATYPE_Video && IsOneOf(type.subtype, kVideoSubtypes) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

}  // namespace

HRESULT CheckTsInputType(const CMediaType* type, int pinIndex) {
  if (!type) return E_POINTER;
  if (pinIndex == kTsVideoPin) return CheckVideoType(*type);
  if (pinIndex == kTsAudioPin) return CheckAudioType(*type);
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT GetTsInputType(int position, CMediaType* type, int pinIndex) {
  if (!type) return E_POINTER;
  // The bound of 3 matches the four entries of both lists and must change with them.
  // VFW_S_NO_MORE_ITEMS is a success code, so a caller has to compare with S_OK to notice the end.
  if (position < 0 || position > 3 || (pinIndex != kTsVideoPin && pinIndex != kTsAudioPin)) {
    return VFW_S_NO_MORE_ITEMS;
  }
  const bool video = pinIndex == kTsVideoPin;
  type->SetType(video ? &MEDIATYPE_Video : &MEDIATYPE_Audio);
  type->SetSubtype(video ? &kVideoSubtypes[position] : &kProposedAudioSubtypes[position]);
  return S_OK;
}

void TsTrackFormat(BS::TrackFormat* format, const AM_MEDIA_TYPE& type) {
  BS::TrackFormatFromMediaType(format, &type);
  // Set after the conversion, which fills the format and would otherwise have the last word on the
  // codec id.
  if (type.subtype == MEDIASUBTYPE_MPEG2_AUDIO) format->codec_id = BS::kCodecMpeg1AudioPayload;
}
