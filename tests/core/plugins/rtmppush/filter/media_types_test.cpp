// What the writer's pins take: H.264 video in the usual video format blocks
// on "Video", AAC from 4000 to 96000 Hz on "Audio"; audio the AAC parser
// cannot read is refused at connection.
#include <gtest/gtest.h>

#include <vector>

#include "core/plugins/rtmppush/filter/rtmp_media_types.h"
#include "strmbase/formats.h"
#include "strmbase/uuids.h"

namespace {

// Builds media types by hand and puts them to the two functions behind the writer's pins: one
// judges a type offered to a pin, the other lists the type a pin proposes. Pin 0 is video and pin
// 1 is audio; any higher index must be refused by both. The video helper fills its block with
// zeros, so acceptance there rests on the GUIDs and the block's size, and a size of 0 leaves the
// type with no block at all.
CMediaType VideoType(const GUID& formatType, ULONG blockSize) {
  CMediaType type(&MEDIATYPE_Video);
  type.SetSubtype(&MEDIASUBTYPE_H264);
  type.SetFormatType(&formatType);
  if (blockSize > 0) {
    std::vector<BYTE> block(blockSize, 0);
    type.SetFormat(block.data(), blockSize);
  }
  return type;
}

// Subtype and format tag are set separately, so a case can leave the subtype as GUID_NULL and have
// the tag alone identify the audio. Channels are fixed at two, and the fields not set here, such
// as the byte rate, stay zero.
CMediaType AudioType(const GUID& subtype, WORD tag, DWORD sampleRate) {
  CMediaType type(&MEDIATYPE_Audio);
  type.SetSubtype(&subtype);
  type.SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEX format{};
  format.wFormatTag = tag;
  format.nChannels = 2;
  format.nSamplesPerSec = sampleRate;
  type.SetFormat(reinterpret_cast<const BYTE*>(&format), sizeof format);
  return type;
}

struct TypeCase {
  const char* name;
  CMediaType type;
  int pin;
  HRESULT expected;
};

TEST(RtmpMediaTypesTest, PinsTakeH264VideoAndAacAudioOnly) {
  const GUID mp3 = MEDIASUBTYPE_MP3;
  // The rate limits are tested from both sides: 4000 and 96000 pass, 3999 and 96001 fail. The
  // short VideoInfo2 block has the size of the older header, 88 bytes where 112 are needed, so the
  // size must be checked against the format type.
  const TypeCase cases[] = {
      {"VideoInfo", VideoType(FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER)), 0, S_OK},
      {"VideoInfo2", VideoType(FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER2)), 0, S_OK},
      {"MPEG2Video", VideoType(FORMAT_MPEG2Video, sizeof(MPEG2VIDEOINFO)), 0, S_OK},
      {"video without format block", VideoType(FORMAT_VideoInfo, 0), 0, VFW_E_TYPE_NOT_ACCEPTED},
      {"VideoInfo2 type with a short block", VideoType(FORMAT_VideoInfo2, sizeof(VIDEOINFOHEADER)), 0,
       VFW_E_TYPE_NOT_ACCEPTED},
      {"video on the audio pin", VideoType(FORMAT_VideoInfo, sizeof(VIDEOINFOHEADER)), 1, VFW_E_TYPE_NOT_ACCEPTED},
      {"AAC 4000 Hz", AudioType(MEDIASUBTYPE_AAC, WAVE_FORMAT_RAW_AAC1, 4000), 1, S_OK},
      {"AAC 3999 Hz", AudioType(MEDIASUBTYPE_AAC, WAVE_FORMAT_RAW_AAC1, 3999), 1, VFW_E_TYPE_NOT_ACCEPTED},
      {"AAC 96000 Hz", AudioType(MEDIASUBTYPE_AAC, WAVE_FORMAT_RAW_AAC1, 96000), 1, S_OK},
      {"AAC 96001 Hz", AudioType(MEDIASUBTYPE_AAC, WAVE_FORMAT_RAW_AAC1, 96001), 1, VFW_E_TYPE_NOT_ACCEPTED},
      {"ADTS AAC by format tag", AudioType(GUID_NULL, 0x1600, 44100), 1, S_OK},
      {"PCM", AudioType(MEDIASUBTYPE_PCM, WAVE_FORMAT_PCM, 48000), 1, VFW_E_TYPE_NOT_ACCEPTED},
      {"MP3", AudioType(mp3, WAVE_FORMAT_MPEGLAYER3, 44100), 1, VFW_E_TYPE_NOT_ACCEPTED},
      {"AAC on the video pin", AudioType(MEDIASUBTYPE_AAC, WAVE_FORMAT_RAW_AAC1, 48000), 0, VFW_E_TYPE_NOT_ACCEPTED},
      {"a third pin", AudioType(MEDIASUBTYPE_AAC, WAVE_FORMAT_RAW_AAC1, 48000), 2, VFW_E_TYPE_NOT_ACCEPTED},
  };
  for (const TypeCase& c : cases) {
    EXPECT_EQ(CheckRtmpInputType(&c.type, c.pin), c.expected) << c.name;
  }
  // A null type is reported as a bad pointer, not as a type that was refused.
  EXPECT_EQ(CheckRtmpInputType(nullptr, 0), E_POINTER);
}

TEST(RtmpMediaTypesTest, AacWithTooShortABlockForTheSampleRateIsRefused) {
  CMediaType type(&MEDIATYPE_Audio);
  type.SetSubtype(&MEDIASUBTYPE_AAC);
  // In WAVEFORMATEX the sample rate takes bytes 4 to 7, so a block of six bytes ends halfway
  // through it and the rate must not be read.
  const BYTE block[6] = {0xFF, 0x00, 0x02, 0x00, 0x80, 0xBB};
  type.SetFormat(block, sizeof block);
  EXPECT_EQ(CheckRtmpInputType(&type, 1), VFW_E_TYPE_NOT_ACCEPTED);
}

TEST(RtmpMediaTypesTest, OffersH264AndAacAtPositionZeroOnly) {
  CMediaType type;
  // The arguments are position, type, pin. The same object is reused for both pins, so the audio
  // call has to replace what the video call left in it.
  ASSERT_EQ(GetRtmpInputType(0, &type, 0), S_OK);
  EXPECT_EQ(type.majortype, MEDIATYPE_Video);
  EXPECT_EQ(type.subtype, MEDIASUBTYPE_H264);
  ASSERT_EQ(GetRtmpInputType(0, &type, 1), S_OK);
  EXPECT_EQ(type.majortype, MEDIATYPE_Audio);
  EXPECT_EQ(type.subtype, MEDIASUBTYPE_AAC);
  // Position 1 is past the end of a list of one; pin 2 has no list, so even position 0 ends at
  // once.
  EXPECT_EQ(GetRtmpInputType(1, &type, 0), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(GetRtmpInputType(0, &type, 2), VFW_S_NO_MORE_ITEMS);
}

}  // namespace
