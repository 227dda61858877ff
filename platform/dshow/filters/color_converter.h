// The AVI Decompressor (CLSID_AVIDec) and the Color Space Converter
// (CLSID_Colour): one transform filter under two class ids that converts
// uncompressed video between the subtypes of video_format.h (v210 and HDYC
// in, among the others) through libswscale, keeping the size and the time
// stamps. It offers the outputs in the order I420, YUY2, UYVY, YV12, RGB32,
// RGB24 (RGB bottom-up), and takes any output type of the input's size that
// the downstream pin proposes.
//
// Threads and locks: as CTransformFilter; the converter is set up on the
// control thread when the output connects and used on the streaming thread.
#pragma once

#include "strmbase/transform.h"
#include "video/frame_converter.h"

class CColorConverter final : public CTransformFilter {
 public:
  static CUnknown* CreateAviDecompressor(IUnknown* outer, HRESULT* result);
  static CUnknown* CreateColorSpaceConverter(IUnknown* outer, HRESULT* result);
  CColorConverter(const wchar_t* name, IUnknown* outer, REFCLSID clsid);

  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override;
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;

 private:
  video::FrameConverter converter_;
  LONG outputBytes_ = 0;
};
