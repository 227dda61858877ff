// CMpeg2Encoder: the MPEG-2 video encoder filter of the module m2vpack. It
// takes RGB or YUV video, encodes it with the kit's ISO/IEC 13818-2 encoder
// through the encoder base, and delivers an MPEG-2 video elementary stream
// in one of three output types. Settings come from "SOFTWARE\orvantis\m2vpack"
// and the control interfaces; SetBitrate re-rates the running encoder.
//
// Threads and locks: as CBaseVideoEncoder.
#pragma once

#include "core/plugins/encoders/videoencoder/base_video_encoder.h"
#include "strmbase/mapper.h"
#include "strmbase/uuids.h"

inline constexpr CLSID CLSID_Mpeg2Encoder = com::GuidLiteral("{2327A344-BECC-4F4F-89C6-DABDC5143832}");
inline constexpr wchar_t kMpeg2EncoderName[] = L"orvantis MPEG-2 Video Encoder";
// The FourCC subtype of the MPEG-2 elementary stream.
inline constexpr GUID MEDIASUBTYPE_mpgv = FourCCGuid(MAKEFOURCC('m', 'p', 'g', 'v'));

// The raw formats the encoder takes: its registered input pin and its type check.
inline const REGPINTYPES kMpeg2EncoderInputTypes[] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24},  {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_ARGB32}, {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB565},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_YV12},   {&MEDIATYPE_Video, &MEDIASUBTYPE_I420},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_UYVY},   {&MEDIATYPE_Video, &MEDIASUBTYPE_HDYC},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2},
};

class CMpeg2Encoder : public CBaseVideoEncoder, public ISpecifyPropertyPages {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  CMpeg2Encoder(IUnknown* outer, HRESULT* result);
  ~CMpeg2Encoder() override;

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  // ISpecifyPropertyPages: the codec page.
  HRESULT GetPages(CAUUID* pages) override;

  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT CheckOutputType(const CMediaType*) override { return S_OK; }
  HRESULT GetMediaType(int position, CMediaType* type) override;
  int GetVersionNumber() override { return 2500; }
  HRESULT BuildOutputType(CMediaType* type) override;
  HRESULT CreateEncoderObjects() override;
  HRESULT DestroyEncoderObjects() override;
  // Logs a level the core raised to hold the pictures.
  void OnEncoderInitialised() override;

 private:
  void ReadModuleSettings();
};
