// Media types, subtypes, format types, time formats and class identifiers of
// the media framework.
//
// Subtypes that stand for a FourCC or a wave format tag follow the FourCC rule:
// {XXXXXXXX-0000-0010-8000-00AA00389B71} with the code as the first field.
#pragma once

#include "com/guidliteral.h"
#include "winbase/guid.h"
#include "winbase/types.h"

// The GUID of a FourCC or wave format tag.
constexpr GUID FourCCGuid(DWORD fourcc) {
  // The code becomes the first field and the rest is fixed. Tag 0x0001 gives
  // {00000001-0000-0010-8000-00AA00389B71}. Being constexpr, the function must stay defined above
  // the constants that call it.
  return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// Whether a GUID has the FourCC form; its code is then guid.Data1.
constexpr bool IsFourCCGuid(const GUID& guid) {
  // The reference value is built from the GUID's own first field, so that field matches by
  // construction and any code passes, including 0.
  const GUID base = FourCCGuid(guid.Data1);
  // Most identifiers written as literals below drop out here: MEDIASUBTYPE_RGB24 has 0x524F in
  // Data2, where the FourCC form has 0.
  if (guid.Data2 != base.Data2 || guid.Data3 != base.Data3) return false;
  // A loop instead of memcmp, which cannot be used in a constant expression.
  for (int i = 0; i < 8; ++i) {
    if (guid.Data4[i] != base.Data4[i]) return false;
  }
  return true;
}

// A GUID built from a FourCC, as the media framework's FOURCCMap helper.
class FOURCCMap : public GUID {
 public:
  // The default is the FourCC form with code 0. That is not GUID_NULL, because the fixed fields
  // are still filled in.
  constexpr FOURCCMap() : GUID(FourCCGuid(0)) {}
  constexpr explicit FOURCCMap(DWORD fourcc) : GUID(FourCCGuid(fourcc)) {}
  // Copies the GUID as it is, without checking its form. Made from MEDIASUBTYPE_RGB24, GetFOURCC
  // returns 0xE436EB7D, which is no FourCC; test with IsFourCCGuid first where the source is
  // unknown.
  constexpr explicit FOURCCMap(const GUID& guid) : GUID(guid) {}
  constexpr DWORD GetFOURCC() const { return Data1; }
  // Replaces the whole GUID, so an object made from a GUID of another form has the FourCC form
  // afterwards. The assignment goes through the base class because the constructor from GUID is
  // explicit and would not convert the result.
  constexpr void SetFOURCC(DWORD fourcc) { *static_cast<GUID*>(this) = FourCCGuid(fourcc); }
};

// Major types.
inline constexpr GUID MEDIATYPE_NULL = GUID_NULL;
// MAKEFOURCC puts the first character in the lowest byte: 'v' 0x76, 'i' 0x69, 'd' 0x64, 's' 0x73
// give 0x73646976, so the printed GUID shows the characters in reverse.
inline constexpr GUID MEDIATYPE_Video = FourCCGuid(MAKEFOURCC('v', 'i', 'd', 's'));
inline constexpr GUID MEDIATYPE_Audio = FourCCGuid(MAKEFOURCC('a', 'u', 'd', 's'));
inline constexpr GUID MEDIATYPE_Text = FourCCGuid(MAKEFOURCC('t', 'x', 't', 's'));
inline constexpr GUID MEDIATYPE_Interleaved = FourCCGuid(MAKEFOURCC('i', 'a', 'v', 's'));
inline constexpr GUID MEDIATYPE_ScriptCommand = FourCCGuid(MAKEFOURCC('s', 'c', 'm', 'd'));
// This and the two analog types do not have the FourCC form, so their first field must not be read
// as a character code.
inline constexpr GUID MEDIATYPE_Stream = com::GuidLiteral("{E436EB83-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIATYPE_AnalogVideo = com::GuidLiteral("{0482DDE1-7817-11CF-8A03-00AA006ECB65}");
// Differs from MEDIATYPE_AnalogVideo in one digit of the first field, DEE1 against DDE1.
inline constexpr GUID MEDIATYPE_AnalogAudio = com::GuidLiteral("{0482DEE1-7817-11CF-8A03-00AA006ECB65}");

// Subtypes.
inline constexpr GUID MEDIASUBTYPE_NULL = GUID_NULL;
// A real identifier, distinct from MEDIASUBTYPE_NULL; a comparison with one does not match the
// other.
inline constexpr GUID MEDIASUBTYPE_None = com::GuidLiteral("{E436EB8E-524F-11CE-9F53-0020AF0BA770}");
// Uncompressed video.
inline constexpr GUID MEDIASUBTYPE_RGB8 = com::GuidLiteral("{E436EB7A-524F-11CE-9F53-0020AF0BA770}");
// The five types from RGB8 to RGB32 differ in the first field alone, which runs from E436EB7A to
// E436EB7E.
inline constexpr GUID MEDIASUBTYPE_RGB565 = com::GuidLiteral("{E436EB7B-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_RGB555 = com::GuidLiteral("{E436EB7C-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_RGB24 = com::GuidLiteral("{E436EB7D-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_RGB32 = com::GuidLiteral("{E436EB7E-524F-11CE-9F53-0020AF0BA770}");
// Not part of the run above. Code that accepts 32-bit RGB with or without alpha has to test for
// both this and MEDIASUBTYPE_RGB32.
inline constexpr GUID MEDIASUBTYPE_ARGB32 = com::GuidLiteral("{773C9AC0-3274-11D0-B724-00AA006C1A01}");
// The characters 0x59, 0x55, 0x59, 0x32 make the code 0x32595559, so the GUID begins
// {32595559-0000-0010-.
inline constexpr GUID MEDIASUBTYPE_YUY2 = FourCCGuid(MAKEFOURCC('Y', 'U', 'Y', '2'));
inline constexpr GUID MEDIASUBTYPE_UYVY = FourCCGuid(MAKEFOURCC('U', 'Y', 'V', 'Y'));
inline constexpr GUID MEDIASUBTYPE_HDYC = FourCCGuid(MAKEFOURCC('H', 'D', 'Y', 'C'));
// YV12 and I420 are both planar 4:2:0 but store the chroma planes in opposite order, V first here
// and U first in I420. Mixing them up swaps the colours.
inline constexpr GUID MEDIASUBTYPE_YV12 = FourCCGuid(MAKEFOURCC('Y', 'V', '1', '2'));
inline constexpr GUID MEDIASUBTYPE_I420 = FourCCGuid(MAKEFOURCC('I', '4', '2', '0'));
// The same memory layout as I420 under a second code. The GUIDs differ, so both have to be listed
// where the layout is accepted.
inline constexpr GUID MEDIASUBTYPE_IYUV = FourCCGuid(MAKEFOURCC('I', 'Y', 'U', 'V'));
inline constexpr GUID MEDIASUBTYPE_NV12 = FourCCGuid(MAKEFOURCC('N', 'V', '1', '2'));
inline constexpr GUID MEDIASUBTYPE_YVYU = FourCCGuid(MAKEFOURCC('Y', 'V', 'Y', 'U'));
// Case counts in a FourCC: the lowercase 'v' is 0x76, and a code written with 'V', 0x56, would be
// a different GUID.
inline constexpr GUID MEDIASUBTYPE_v210 = FourCCGuid(MAKEFOURCC('v', '2', '1', '0'));
inline constexpr GUID MEDIASUBTYPE_MJPG = FourCCGuid(MAKEFOURCC('M', 'J', 'P', 'G'));
// Compressed video.
inline constexpr GUID MEDIASUBTYPE_H264 = FourCCGuid(MAKEFOURCC('H', '2', '6', '4'));
// A separate GUID from MEDIASUBTYPE_H264, so a filter that handles both has to name both.
inline constexpr GUID MEDIASUBTYPE_AVC1 = FourCCGuid(MAKEFOURCC('A', 'V', 'C', '1'));
inline constexpr GUID MEDIASUBTYPE_MPEG2_VIDEO = com::GuidLiteral("{E06D8026-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID MEDIASUBTYPE_MPEG1Packet = com::GuidLiteral("{E436EB80-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_MPEG1Payload = com::GuidLiteral("{E436EB81-524F-11CE-9F53-0020AF0BA770}");
// Audio. MPEG1AudioPayload is the framework's own MPEG-1 audio identifier; the
// wave format tag 0x0050 (WAVE_FORMAT_MPEG) is FourCCGuid(WAVE_FORMAT_MPEG).
inline constexpr GUID MEDIASUBTYPE_PCM = FourCCGuid(0x0001);
// Audio codes are wave format tags, not characters. The tag sits in the low 16 bits of the first
// field, here 00000003.
inline constexpr GUID MEDIASUBTYPE_IEEE_FLOAT = FourCCGuid(0x0003);
inline constexpr GUID MEDIASUBTYPE_MP3 = FourCCGuid(0x0055);
inline constexpr GUID MEDIASUBTYPE_AAC = FourCCGuid(0x00FF);
// Does not have the FourCC form, so it cannot be turned into a wave format tag through its first
// field.
inline constexpr GUID MEDIASUBTYPE_MPEG1AudioPayload = com::GuidLiteral("{E436EB87-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID MEDIASUBTYPE_MPEG2_AUDIO = com::GuidLiteral("{E06D802B-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID MEDIASUBTYPE_DOLBY_AC3 = com::GuidLiteral("{E06D802C-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID MEDIASUBTYPE_DVD_LPCM_AUDIO = com::GuidLiteral("{E06D8032-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID MEDIASUBTYPE_DTS = com::GuidLiteral("{E06D8033-DB46-11CF-B4D1-00805F6CBBEA}");
inline constexpr GUID MEDIASUBTYPE_DVD_SUBPICTURE = com::GuidLiteral("{E06D802D-DB46-11CF-B4D1-00805F6CBBEA}");

// Format types.
inline constexpr GUID FORMAT_None = com::GuidLiteral("{0F6417D6-C318-11D0-A43F-00A0C9223196}");
// A format type tells which structure the format block of a media type holds, so it has to be
// compared before the block is cast.
inline constexpr GUID FORMAT_VideoInfo = com::GuidLiteral("{05589F80-C356-11CE-BF01-00AA0055595A}");
inline constexpr GUID FORMAT_WaveFormatEx = com::GuidLiteral("{05589F81-C356-11CE-BF01-00AA0055595A}");
inline constexpr GUID FORMAT_MPEGVideo = com::GuidLiteral("{05589F82-C356-11CE-BF01-00AA0055595A}");
// Goes with VIDEOINFOHEADER2, whose bitmap header lies at another offset than in VIDEOINFOHEADER.
// The two blocks cannot be read through the same cast.
inline constexpr GUID FORMAT_VideoInfo2 = com::GuidLiteral("{F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA}");
inline constexpr GUID FORMAT_MPEG2Video = com::GuidLiteral("{E06D80E3-DB46-11CF-B4D1-00805F6CBBEA}");
// A second spelling with the same value, so comparing against either name gives the same result.
inline constexpr GUID FORMAT_MPEG2_VIDEO = FORMAT_MPEG2Video;

// Time formats of IMediaSeeking.
inline constexpr GUID TIME_FORMAT_NONE = GUID_NULL;
// The five formats from here to TIME_FORMAT_MEDIA_TIME differ only in the last digit of the first
// field, 0 to 4.
inline constexpr GUID TIME_FORMAT_FRAME = com::GuidLiteral("{7B785570-8C82-11CF-BC0C-00AA00AC74F6}");
inline constexpr GUID TIME_FORMAT_BYTE = com::GuidLiteral("{7B785571-8C82-11CF-BC0C-00AA00AC74F6}");
inline constexpr GUID TIME_FORMAT_SAMPLE = com::GuidLiteral("{7B785572-8C82-11CF-BC0C-00AA00AC74F6}");
inline constexpr GUID TIME_FORMAT_FIELD = com::GuidLiteral("{7B785573-8C82-11CF-BC0C-00AA00AC74F6}");
// Positions in this format count units of 100 nanoseconds, so one second is 10,000,000.
inline constexpr GUID TIME_FORMAT_MEDIA_TIME = com::GuidLiteral("{7B785574-8C82-11CF-BC0C-00AA00AC74F6}");

// Pin categories of capture filters.
inline constexpr GUID PIN_CATEGORY_CAPTURE = com::GuidLiteral("{FB6C4281-0353-11D1-905F-0000C0CC16BA}");
inline constexpr GUID PIN_CATEGORY_PREVIEW = com::GuidLiteral("{FB6C4282-0353-11D1-905F-0000C0CC16BA}");

// Framework objects.
inline constexpr CLSID CLSID_FilterGraph = com::GuidLiteral("{E436EBB3-524F-11CE-9F53-0020AF0BA770}");
// As constexpr variables these are computed from their text at compile time, and inline gives the
// whole program one object for each name.
inline constexpr CLSID CLSID_SystemClock = com::GuidLiteral("{E436EBB1-524F-11CE-9F53-0020AF0BA770}");
inline constexpr CLSID CLSID_FilterMapper2 = com::GuidLiteral("{CDA42200-BD88-11D0-BD4E-00A0C911CE86}");
inline constexpr CLSID CLSID_CaptureGraphBuilder2 = com::GuidLiteral("{BF87B6E1-8C27-11D0-B3F0-00AA003761C5}");
inline constexpr CLSID CLSID_SystemDeviceEnum = com::GuidLiteral("{62BE5D10-60EB-11D0-BD3B-00A0C911CE86}");

// Filter categories.
inline constexpr CLSID CLSID_LegacyAmFilterCategory = com::GuidLiteral("{083863F1-70DE-11D0-BD40-00A0C911CE86}");
inline constexpr CLSID CLSID_VideoInputDeviceCategory = com::GuidLiteral("{860BB310-5D01-11D0-BD3B-00A0C911CE86}");
inline constexpr CLSID CLSID_VideoCompressorCategory = com::GuidLiteral("{33D9A760-90C8-11D0-BD43-00A0C911CE86}");
// The video compressor, audio compressor and audio input categories differ only in the last digit
// of the first field, 0, 1 and 2.
inline constexpr CLSID CLSID_AudioCompressorCategory = com::GuidLiteral("{33D9A761-90C8-11D0-BD43-00A0C911CE86}");
inline constexpr CLSID CLSID_AudioInputDeviceCategory = com::GuidLiteral("{33D9A762-90C8-11D0-BD43-00A0C911CE86}");

// System filters.
inline constexpr CLSID CLSID_NullRenderer = com::GuidLiteral("{C1F400A4-3F08-11D3-9F0B-006008039E37}");
inline constexpr CLSID CLSID_SampleGrabber = com::GuidLiteral("{C1F400A0-3F08-11D3-9F0B-006008039E37}");
inline constexpr CLSID CLSID_SmartTee = com::GuidLiteral("{CC58E280-8AA1-11D1-B3F1-00AA003761C5}");
inline constexpr CLSID CLSID_InfTee = com::GuidLiteral("{F8388A40-D5BB-11D0-BE5A-0080C706568E}");
inline constexpr CLSID CLSID_AVIDec = com::GuidLiteral("{CF49D4E0-1115-11CE-B03A-0020AF0BA770}");
inline constexpr CLSID CLSID_Colour = com::GuidLiteral("{1643E180-90F5-11CE-97D5-00AA0055595A}");
inline constexpr CLSID CLSID_AsyncReader = com::GuidLiteral("{E436EBB5-524F-11CE-9F53-0020AF0BA770}");
inline constexpr CLSID CLSID_FileWriter = com::GuidLiteral("{8596E5F0-0DA5-11D0-BD21-00A0C911CE86}");
inline constexpr CLSID CLSID_VideoRenderer = com::GuidLiteral("{70E102B0-5556-11CE-97C0-00AA0055595A}");
inline constexpr CLSID CLSID_VideoMixingRenderer = com::GuidLiteral("{B87BEB7B-8D29-423F-AE4D-6582C10175AC}");
// A separate class from CLSID_VideoMixingRenderer, with an unrelated identifier; neither stands in
// for the other.
inline constexpr CLSID CLSID_VideoMixingRenderer9 = com::GuidLiteral("{51B4ABF3-748F-4E3B-A276-C828330E926A}");
inline constexpr CLSID CLSID_DSoundRender = com::GuidLiteral("{79376820-07D0-11CF-A24D-0020AFD79767}");
inline constexpr CLSID CLSID_DirectShowPluginControl = com::GuidLiteral("{8670C736-F614-427B-8ADA-BBADC587194B}");
inline constexpr CLSID CLSID_DMOWrapperFilter = com::GuidLiteral("{94297043-BD82-4DFD-B0DE-8177739C6D20}");
