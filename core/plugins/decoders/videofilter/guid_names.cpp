// The names of the framework's GUIDs for media-type dumps: the media types,
// subtypes, format types and class identifiers the platform declares, and
// the FourCC subtypes of H.264, MPEG-4 video and AAC that decoders meet.
#include "core/plugins/decoders/videofilter/media_type_log.h"
#include "core/plugins/decoders/videofilter/video_media_types.h"
#include "winbase/format.h"

namespace {

// Pairs a GUID, held by value, with a string literal, so a row owns no memory and the name stays
// valid for the life of the program.
struct GuidNameRow {
  GUID guid;
  const char* name;
};

// The # operator takes the argument as spelled, so the printed name follows the constant's
// identifier and a renamed constant changes the log text.
#define ORVA_GUID_ROW(name) \
  { name, #name }
// MAKEFOURCC puts the first character in the lowest byte: 'H', '2', '6', '4' becomes 0x34363248.
// Upper and lower case give different GUIDs, which is why both spellings of a code have rows of
// their own.
#define ORVA_FOURCC_ROW(a, b, c, d) \
  { FourCCGuid(MAKEFOURCC(a, b, c, d)), "MEDIASUBTYPE_" #a #b #c #d }

// Searched from the top, so if two rows held equal GUIDs the earlier name would be the one
// printed. Order is otherwise free, and a new row needs no count adjusted. The last row is built
// from the number 0x00FF instead of four characters; being below the FourCC threshold in GuidName,
// it would print as braced text without its row.
const GuidNameRow kGuidNames[] = {
    ORVA_GUID_ROW(MEDIATYPE_Video),
    ORVA_GUID_ROW(MEDIATYPE_Audio),
    ORVA_GUID_ROW(MEDIATYPE_Text),
    ORVA_GUID_ROW(MEDIATYPE_Interleaved),
    ORVA_GUID_ROW(MEDIATYPE_ScriptCommand),
    ORVA_GUID_ROW(MEDIATYPE_Stream),
    ORVA_GUID_ROW(MEDIATYPE_AnalogVideo),
    ORVA_GUID_ROW(MEDIATYPE_AnalogAudio),
    ORVA_GUID_ROW(MEDIASUBTYPE_None),
    ORVA_GUID_ROW(MEDIASUBTYPE_RGB8),
    ORVA_GUID_ROW(MEDIASUBTYPE_RGB565),
    ORVA_GUID_ROW(MEDIASUBTYPE_RGB555),
    ORVA_GUID_ROW(MEDIASUBTYPE_RGB24),
    ORVA_GUID_ROW(MEDIASUBTYPE_RGB32),
    ORVA_GUID_ROW(MEDIASUBTYPE_ARGB32),
    ORVA_GUID_ROW(MEDIASUBTYPE_YUY2),
    ORVA_GUID_ROW(MEDIASUBTYPE_UYVY),
    ORVA_GUID_ROW(MEDIASUBTYPE_HDYC),
    ORVA_GUID_ROW(MEDIASUBTYPE_YV12),
    ORVA_GUID_ROW(MEDIASUBTYPE_I420),
    ORVA_GUID_ROW(MEDIASUBTYPE_IYUV),
    ORVA_GUID_ROW(MEDIASUBTYPE_NV12),
    ORVA_GUID_ROW(MEDIASUBTYPE_YVYU),
    ORVA_GUID_ROW(MEDIASUBTYPE_v210),
    ORVA_GUID_ROW(MEDIASUBTYPE_MJPG),
    ORVA_GUID_ROW(MEDIASUBTYPE_IMX),
    ORVA_GUID_ROW(MEDIASUBTYPE_MPEG2_VIDEO),
    ORVA_GUID_ROW(MEDIASUBTYPE_MPEG1Packet),
    ORVA_GUID_ROW(MEDIASUBTYPE_MPEG1Payload),
    ORVA_GUID_ROW(MEDIASUBTYPE_PCM),
    ORVA_GUID_ROW(MEDIASUBTYPE_IEEE_FLOAT),
    ORVA_GUID_ROW(MEDIASUBTYPE_MP3),
    ORVA_GUID_ROW(MEDIASUBTYPE_MPEG1AudioPayload),
    ORVA_GUID_ROW(MEDIASUBTYPE_MPEG2_AUDIO),
    ORVA_GUID_ROW(MEDIASUBTYPE_DOLBY_AC3),
    ORVA_GUID_ROW(MEDIASUBTYPE_DVD_LPCM_AUDIO),
    ORVA_GUID_ROW(MEDIASUBTYPE_DTS),
    ORVA_GUID_ROW(MEDIASUBTYPE_DVD_SUBPICTURE),
    ORVA_GUID_ROW(FORMAT_None),
    ORVA_GUID_ROW(FORMAT_VideoInfo),
    ORVA_GUID_ROW(FORMAT_WaveFormatEx),
    ORVA_GUID_ROW(FORMAT_MPEGVideo),
    ORVA_GUID_ROW(FORMAT_VideoInfo2),
    ORVA_GUID_ROW(FORMAT_MPEG2Video),
    ORVA_GUID_ROW(CLSID_VideoRenderer),
    ORVA_GUID_ROW(CLSID_VideoMixingRenderer),
    ORVA_GUID_ROW(CLSID_VideoMixingRenderer9),
    ORVA_GUID_ROW(CLSID_NullRenderer),
    ORVA_GUID_ROW(CLSID_SampleGrabber),
    ORVA_GUID_ROW(CLSID_SmartTee),
    ORVA_GUID_ROW(CLSID_InfTee),
    ORVA_GUID_ROW(CLSID_AVIDec),
    ORVA_GUID_ROW(CLSID_Colour),
    ORVA_GUID_ROW(CLSID_AsyncReader),
    ORVA_GUID_ROW(CLSID_FileWriter),
    ORVA_GUID_ROW(CLSID_DSoundRender),
    {com::GuidLiteral("{8D2D71CB-243F-45E3-B2D8-5FD7967EC09B}"), "MEDIASUBTYPE_H264_ANNEXBNALU"},
    ORVA_FOURCC_ROW('H', '2', '6', '4'),
    ORVA_FOURCC_ROW('h', '2', '6', '4'),
    ORVA_FOURCC_ROW('X', '2', '6', '4'),
    ORVA_FOURCC_ROW('x', '2', '6', '4'),
    ORVA_FOURCC_ROW('A', 'V', 'C', '1'),
    ORVA_FOURCC_ROW('a', 'v', 'c', '1'),
    ORVA_FOURCC_ROW('M', 'P', '4', 'V'),
    ORVA_FOURCC_ROW('m', 'p', '4', 'v'),
    ORVA_FOURCC_ROW('M', 'P', '4', '1'),
    ORVA_FOURCC_ROW('M', 'P', '4', 'A'),
    ORVA_FOURCC_ROW('m', 'p', '4', 'a'),
    {FourCCGuid(0x00FF), "MEDIASUBTYPE_AAC"},
};

#undef ORVA_GUID_ROW
#undef ORVA_FOURCC_ROW

}  // namespace

// Returns a string by value, so a caller that passes c_str() to a log call may use the pointer
// only within that full expression.
std::string GuidName(const GUID& guid) {
  for (const GuidNameRow& row : kGuidNames) {
    if (row.guid == guid) return row.name;
  }
  // Reached only after the table failed, so listed codes keep their specific names. A first field
  // of 4096 or less goes on to the braced form even if IsFourCCGuid accepts it: 352 prints with
  // the leading group 00000160, which keeps the number readable.
  if (guid.Data1 > 4096 && IsFourCCGuid(guid)) return "GUID_FOURCC";
  // Fields are zero-padded to the usual 8-4-4-4-12 digits; the first two bytes of Data4 form the
  // fourth group and the other six the last.
  return winbase::FormatA("{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2, guid.Data3,
                          guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                          guid.Data4[6], guid.Data4[7]);
}
