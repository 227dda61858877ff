// The filters the engine's outputs are built from: writers, encoders, tees
// and the resizer, each by its module file, class id and graph name. Some
// come from other makers and do not exist on this platform; creating them
// fails and the output reports its "not found" text.
#pragma once

#include "com/guidliteral.h"

namespace engine {

struct OutputFilter {
  const wchar_t* module;  // null: created by class id only
  CLSID clsid;
  const wchar_t* name;
};

// writers
inline constexpr OutputFilter kRtmpWriter{L"rtmppush.ax", com::GuidLiteral("{B4FB59C5-983B-4D96-9204-F8B0E46704EE}"),
                                          L"orvantis RTMP Sink"};
inline constexpr OutputFilter kNetWriter{L"netpush.ax", com::GuidLiteral("{DB8F6EDF-5ABE-4752-8020-A1A45EE63BEF}"),
                                         L"orvantis net sink"};
inline constexpr OutputFilter kDumpWriter{L"bytesinkx.ax", com::GuidLiteral("{DA67A541-8FEA-11D4-A908-00105A6758CF}"),
                                          L"orvantis file dump"};
inline constexpr OutputFilter kPsWriter{L"pspush.ax", com::GuidLiteral("{4E3BAFC0-7CBB-4ED1-81F0-969C833D00B0}"),
                                        L"orvantis ps file"};
inline constexpr OutputFilter kHlsWriter{L"hlspush.ax", com::GuidLiteral("{0A174F83-74BC-4BF5-BAFB-49E70FC307D0}"),
                                         L"orvantis hls ts file"};
inline constexpr OutputFilter kTsWriter{L"tspush.ax", com::GuidLiteral("{2C6E92AB-523E-4C90-8A01-394FC0FC273C}"),
                                        L"orvantis ts file"};
inline constexpr OutputFilter kMp4Writer{L"isowriter.ax", com::GuidLiteral("{78D670BF-49B5-4A3B-BB8C-E2A36E688FCF}"),
                                         L"orvantis MP4 muxer"};
inline constexpr OutputFilter kWmvWriter{nullptr, com::GuidLiteral("{7C23220E-55BB-11D3-8B16-00C04FB6BD3D}"),
                                         L"WMV writer"};
inline constexpr OutputFilter kWebMMuxer{nullptr, com::GuidLiteral("{ED3110F0-5211-11DF-94AF-0026B977EEAA}"),
                                         L"WebM Muxer"};
inline constexpr OutputFilter kFileWriter{nullptr, com::GuidLiteral("{8596E5F0-0DA5-11D0-BD21-00A0C911CE86}"),
                                          L"File Writer"};
inline constexpr OutputFilter kRtspWriter{L"rtsppush.ax", com::GuidLiteral("{2ECDA33B-81FB-4467-96C9-BD53A9ED975F}"),
                                          L"orvantis rtsp sink"};
inline constexpr OutputFilter kOtherRtmpWriter{nullptr, com::GuidLiteral("{AD32CCC2-B7F7-4A5C-82BB-947060F53118}"),
                                               L"ZQ RTMP Writer"};

// encoders
inline constexpr OutputFilter kH264Encoder{L"avcpack.ax", com::GuidLiteral("{A88889A8-3C2A-4A32-8EAA-755D491D02A0}"),
                                           L"orvantis H.264 Video Encoder"};
inline constexpr OutputFilter kH264EncoderQs{
    L"avcpack_qs.ax", com::GuidLiteral("{487DD8B6-9987-4372-A22D-73C566BCC9E4}"), L"orvantis H.264 Video Encoder QS"};
inline constexpr OutputFilter kH264EncoderX{L"avcpackx.ax", com::GuidLiteral("{3677D6D7-C758-4E12-B016-E5BFE1BEF262}"),
                                            L"orvantis X264 Video Encoder"};
inline constexpr OutputFilter kAacEncoder{L"aacpack.ax", com::GuidLiteral("{0296CC21-B78D-416D-846C-45E26CA46A4A}"),
                                          L"Audio Encoder"};
inline constexpr OutputFilter kMpeg2Encoder{L"m2vpack.ax", com::GuidLiteral("{2327A344-BECC-4F4F-89C6-DABDC5143832}"),
                                            L"orvantis MPEG2 Video Encoder"};
inline constexpr OutputFilter kMpeg2EncoderHw{nullptr, com::GuidLiteral("{F0EAA393-2ACD-4CBE-8F4D-990DEB6C67E6}"),
                                              L"orvantis / Intel QuickSync MPEG2 Encoder"};
inline constexpr OutputFilter kMpegAudioEncoder{
    L"mpapack.ax", com::GuidLiteral("{B75B81D7-E4D9-4107-AB68-D6FF09C3DCD3}"), L"Audio Encoder"};
inline constexpr OutputFilter kVp8Encoder{nullptr, com::GuidLiteral("{ED3110F5-5211-11DF-94AF-0026B977EEAA}"),
                                          L"WebM_VP8"};
inline constexpr OutputFilter kVorbisEncoder{nullptr, com::GuidLiteral("{5C94FE86-B93B-467F-BFC3-BD6C91416F9B}"),
                                             L"Audio Encoder"};
inline constexpr OutputFilter kPixelConverter{L"pixconvert.ax",
                                              com::GuidLiteral("{E855821E-C055-4C85-B04F-19F65D5D50FD}"), nullptr};

// tees and the resizer
// The system's own tee is loaded from its module like the other filters of
// the system (it is not registered with COM here).
inline constexpr OutputFilter kOrvaInfTee{L"fanout.ax", com::GuidLiteral("{D3A24133-5686-4B7F-8710-782E8A079697}"),
                                          nullptr};
inline constexpr CLSID kWindowsInfTeeClsid = com::GuidLiteral("{F8388A40-D5BB-11D0-BE5A-0080C706568E}");
inline constexpr OutputFilter kResizer{L"framescale2.ax", com::GuidLiteral("{9346E888-1E1B-4F85-8862-B92BAE5BAC0A}"),
                                       L"orvantis Resizer 2"};

// The hardware encoders' parameter interface and the VP8 encoder's settings interface.
inline constexpr IID kHardwareEncoderParamsIid = com::GuidLiteral("{3B057AA6-2135-4E06-9553-38FCD2BF9F96}");
inline constexpr IID kVp8SettingsIid = com::GuidLiteral("{ED3110FE-5211-11DF-94AF-0026B977EEAA}");

}  // namespace engine
