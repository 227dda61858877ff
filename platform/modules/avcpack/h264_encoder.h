// CH264Encoder: the H.264 video encoder filter of the stand-in module
// avcpack, on the video encoder base over the kit's x264 encoder. Input:
// I420/IYUV, YV12, NV12, YUY2, UYVY, RGB24 and RGB32 (bottom-up when the
// bitmap height is positive) in VideoInfo or VideoInfo2 formats, scaled to
// the coding size when one is set. Output: H.264 video ('H264', VideoInfo
// with the coded size, the frame duration and the bit rate, and as image
// size the most a coded picture of that size can take, which sizes the
// output samples), one Annex B access unit per sample with 4-byte start
// codes, SPS and PPS in front of every IDR, a sync point on IDRs only.
//
// Threads and locks: as CBaseVideoEncoder.
#pragma once

#include "core/plugins/encoders/videoencoder/base_video_encoder.h"
#include "platform/modules/avcpack/annexb_output.h"
#include "strmbase/mapper.h"
#include "strmbase/uuids.h"

inline constexpr CLSID CLSID_H264Encoder = com::GuidLiteral("{A88889A8-3C2A-4A32-8EAA-755D491D02A0}");
inline constexpr wchar_t kH264EncoderName[] = L"orvantis H.264 Video Encoder";

// The raw formats the encoder takes: its registered input pin and its type check.
inline const REGPINTYPES kH264EncoderInputTypes[] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_I420},  {&MEDIATYPE_Video, &MEDIASUBTYPE_IYUV},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_YV12},  {&MEDIATYPE_Video, &MEDIASUBTYPE_NV12},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2},  {&MEDIATYPE_Video, &MEDIASUBTYPE_UYVY},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24}, {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32},
};

class CH264Encoder : public CBaseVideoEncoder {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  CH264Encoder(IUnknown* outer, HRESULT* result);
  ~CH264Encoder() override;

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT CheckOutputType(const CMediaType* out) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  int GetVersionNumber() override { return 1; }
  // Each unit leaves with 4-byte start codes, as a sync point only when it holds an IDR.
  HRESULT Deliver(UMC::MediaData* encoded) override;
  HRESULT BuildOutputType(CMediaType* type) override;
  // Logs a level the core raised to hold the pictures.
  void OnEncoderInitialised() override;
  HRESULT CreateEncoderObjects() override;
  HRESULT DestroyEncoderObjects() override;

 private:
  AnnexBUnit unit_;
  UMC::MediaData normalised_;
};
