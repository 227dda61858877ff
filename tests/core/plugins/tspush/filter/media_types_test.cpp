/*
 * Checks which media types the audio and video pins accept, which types the audio pin proposes,
 * and which track format comes out of an audio type. Two helpers build the types with just the
 * fields the checks look at, and the tests pass them to free functions together with a pin number.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "com/guidliteral.h"
#include "core/plugins/tspush/filter/ts_media_types.h"
#include "strmbase/formats.h"
#include "strmbase/uuids.h"

namespace {

CMediaType AudioType(const GUID& subtype, DWORD sampleRate) {
  CMediaType type;
  type.SetType(&MEDIATYPE_Audio);
  type.SetSubtype(&subtype);
  type.SetFormatType(&FORMAT_WaveFormatEx);
  // All fields but the sample rate stay zero, so the accepted audio cases also show that format
  // tag and channel count are not looked at.
  WAVEFORMATEX format{};
  format.nSamplesPerSec = sampleRate;
  type.SetFormat(reinterpret_cast<const BYTE*>(&format), sizeof format);
  return type;
}

// Sets no format block: the video pin decides by major type and subtype.
CMediaType VideoType(const GUID& subtype) {
  CMediaType type;
  type.SetType(&MEDIATYPE_Video);
  type.SetSubtype(&subtype);
  return type;
}

TEST(TsMediaTypesTest, PinsTakeTheirCodecsOnly) {
  struct Case {
    CMediaType type;
    int pin;
    HRESULT result;
  };
  // The audio cases also probe the sample rate limits: 4000 passes and 3999 does not, 50000 passes
  // and 96000 does not.
  const Case cases[] = {
      {VideoType(MEDIASUBTYPE_H264), kTsVideoPin, S_OK},
      {VideoType(MEDIASUBTYPE_MPEG2_VIDEO), kTsVideoPin, S_OK},
      {VideoType(com::GuidLiteral("{8D2D71CB-243F-45E3-B2D8-5FD7967EC09B}")), kTsVideoPin, S_OK},
      {VideoType(MEDIASUBTYPE_AVC1), kTsVideoPin, VFW_E_TYPE_NOT_ACCEPTED},
      {AudioType(MEDIASUBTYPE_AAC, 48000), kTsAudioPin, S_OK},
      {AudioType(MEDIASUBTYPE_MPEG2_AUDIO, 48000), kTsAudioPin, S_OK},
      {AudioType(MEDIASUBTYPE_MPEG1AudioPayload, 4000), kTsAudioPin, S_OK},
      {AudioType(FourCCGuid(WAVE_FORMAT_MPEG), 50000), kTsAudioPin, S_OK},
      {AudioType(MEDIASUBTYPE_PCM, 48000), kTsAudioPin, VFW_E_TYPE_NOT_ACCEPTED},  // listed, yet refused
      {AudioType(MEDIASUBTYPE_AAC, 3999), kTsAudioPin, VFW_E_TYPE_NOT_ACCEPTED},
      {AudioType(MEDIASUBTYPE_AAC, 96000), kTsAudioPin, VFW_E_TYPE_NOT_ACCEPTED},
      {VideoType(MEDIASUBTYPE_H264), kTsAudioPin, VFW_E_TYPE_NOT_ACCEPTED},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckTsInputType(&c.type, c.pin), c.result);
  EXPECT_EQ(CheckTsInputType(nullptr, kTsAudioPin), E_POINTER);

  CMediaType shortFormat = AudioType(MEDIASUBTYPE_AAC, 48000);
  const WAVEFORMATEX format{};
  shortFormat.SetFormat(reinterpret_cast<const BYTE*>(&format), 16);
  EXPECT_EQ(CheckTsInputType(&shortFormat, kTsAudioPin), VFW_E_TYPE_NOT_ACCEPTED);

  CMediaType proposed;
  // Indexes count from 0, so 3 is the last audio type and 4 ends the list. VFW_S_NO_MORE_ITEMS is
  // a success code, so a caller has to compare with it; testing for failure would miss the end.
  ASSERT_EQ(GetTsInputType(3, &proposed, kTsAudioPin), S_OK);
  EXPECT_EQ(proposed.subtype, MEDIASUBTYPE_PCM);
  EXPECT_EQ(GetTsInputType(4, &proposed, kTsAudioPin), VFW_S_NO_MORE_ITEMS);
}

TEST(TsMediaTypesTest, Mpeg2AudioIsMpegAudio) {
  BS::TrackFormat format;
  TsTrackFormat(&format, AudioType(MEDIASUBTYPE_MPEG2_AUDIO, 48000));
  EXPECT_EQ(format.kind, BS::kTrackAudio);
  EXPECT_EQ(format.codec_id, BS::kCodecMpeg1AudioPayload);
}

}  // namespace
