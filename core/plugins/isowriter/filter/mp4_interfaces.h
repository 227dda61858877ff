// The MP4 writer's class ids and the COM interfaces through which a host
// configures it: the mux mode and timecode (IMP4Mux), the writer's kind
// (IMP4MuxInternal) and the start timecode (IOrvaStartTimecode). The writer
// also answers IFileSinkFilter, ICodecAPI (mp4_properties.h), IPersistStream,
// ISpecifyPropertyPages and the framework's ISinkMode and ICodecProp.
#pragma once

#include "com/guidliteral.h"
#include "com/unknown.h"
#include "winbase/types.h"

inline constexpr CLSID CLSID_MP4Muxer = com::GuidLiteral("{78D670BF-49B5-4A3B-BB8C-E2A36E688FCF}");
inline constexpr CLSID CLSID_MP4MuxerMultiPin = com::GuidLiteral("{EE45E138-E158-4945-9219-B301363891D3}");
inline constexpr CLSID CLSID_QuicktimeBroadcastWriter = com::GuidLiteral("{C2FB362B-CE6C-4797-BC16-F81976DFEF61}");
inline constexpr CLSID CLSID_MP4MuxerPropertyPage = com::GuidLiteral("{67F58B29-A153-46D2-9ACC-8C9F103AEF5F}");

// The mux mode (MP4MuxType: the low byte 0 to 8 and the flags above it) and the
// timecode track. The mode and the parameter cannot change while recording.
ORVA_INTERFACE(IMP4Mux, "701D3A21-5041-45AD-ACBC-E025C294A690") : public IUnknown {
  // E_FAIL while recording; E_INVALIDARG for a negative value, a low byte above
  // 8, one the writer's kind does not write, or MOOV in advance outside the
  // broadcast modes.
  virtual HRESULT SetMuxType(int value) = 0;
  // E_UNEXPECTED while recording.
  virtual HRESULT SetMuxParam(int value) = 0;
  virtual HRESULT GetMuxType(int* value) = 0;
  virtual HRESULT GetMuxParam(int* value) = 0;
  virtual HRESULT GetFirstTimecode(int* frame) = 0;
  virtual HRESULT GetWriteTimecodeTrack(bool* write) = 0;
  virtual HRESULT SetFirstTimecode(int frame) = 0;
  virtual HRESULT SetWriteTimecodeTrack(bool write) = 0;
};

ORVA_INTERFACE(IMP4MuxInternal, "66D146D1-FECD-404E-BCFC-895A71C3EBAA") : public IUnknown {
  // S_OK for the QuickTime broadcast writer, S_FALSE for the MP4 muxers.
  virtual HRESULT IsBroadcastWriter() = 0;
};

ORVA_INTERFACE(IOrvaStartTimecode, "897A0923-217E-4C15-8D09-E407CFE1159A") : public IUnknown {
  // Zeros until a start timecode is given.
  virtual HRESULT GetStartTimecode(LONGLONG * frame, int* rate, int* dropFrame) = 0;
  // E_INVALIDARG for a negative frame or drop flag or a rate below 1.
  virtual HRESULT SetStartTimecode(LONGLONG frame, int rate, int dropFrame) = 0;
};
