// The video resizer's class ids and control interfaces: the engine's
// IOrvaVideoResize (output size and mode, capture-region origin,
// interpolation, deinterlacing) with its extension IOrvaVideoResize2, the
// smaller IResizer2 and IDeinterlacing, and the editing framework's IResize,
// which names the height before the width.
#pragma once

#include "com/guidliteral.h"
#include "com/unknown.h"
#include "strmbase/interfaces.h"

inline constexpr CLSID CLSID_OrvaVideoResizer = com::GuidLiteral("{9346E888-1E1B-4F85-8862-B92BAE5BAC0A}");
inline constexpr CLSID CLSID_ResizeFilterProps = com::GuidLiteral("{785D10A5-C417-476C-A8BF-9E251A620E36}");

// Modes of SetSize: 0 stretch, 1 crop the region, 2 keep the aspect ratio
// with padding, 3 keep it by cropping.
ORVA_INTERFACE(IOrvaVideoResize, "AE3989A8-FA74-41B7-9AC9-BCF35CC89325") : public IUnknown {
  // The output size (the input's while none is set) and the mode.
  virtual HRESULT GetSize(int* width, int* height, int* mode) = 0;
  // E_FAIL with -1, -1 while the input is unconnected.
  virtual HRESULT GetInputSize(int* width, int* height) = 0;
  // Sizes above 0 replace the stored ones; on a connected output the new
  // type is offered downstream, and a refusal keeps the connection and the
  // old size (VFW_E_TYPE_NOT_ACCEPTED).
  virtual HRESULT SetSize(int width, int height, int mode) = 0;
  // Negative values count as 0; applies from the next frame.
  virtual HRESULT SetRegionOrigin(int left, int top) = 0;
  // The output connection's type, or the one the output would be offered.
  virtual HRESULT GetMediaType(AM_MEDIA_TYPE * type) = 0;
  virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type) = 0;  // E_NOTIMPL
  virtual HRESULT SetInterpolation(int interpolation) = 0;
  virtual HRESULT SetCifAutoCrop(int autoCrop) = 0;
  virtual HRESULT SetDeinterlaceMode(int mode) = 0;
};

ORVA_INTERFACE(IOrvaVideoResize2, "9FBC6F3C-D26B-442B-B5C2-765F8360910B") : public IOrvaVideoResize {
  virtual HRESULT GetRegionOrigin(int* left, int* top) = 0;
};

ORVA_INTERFACE(IResizer2, "50766798-CB28-4458-BF14-7B4E0F57F174") : public IUnknown {
  virtual HRESULT SetInterpolation(int interpolation) = 0;
  virtual HRESULT SetCifAutoCrop(int autoCrop) = 0;
};

ORVA_INTERFACE(IDeinterlacing, "EF14B71B-3BCB-41DC-967D-D0C1F9B394CF") : public IUnknown {
  virtual HRESULT SetDeinterlaceMode(int mode) = 0;
};

ORVA_INTERFACE(IResize, "4ADA63A0-72D5-11D2-952A-0060081840BC") : public IUnknown {
  virtual HRESULT get_Size(int* height, int* width, LONG* flag) = 0;
  virtual HRESULT get_InputSize(int* height, int* width) = 0;
  virtual HRESULT put_Size(int height, int width, LONG flag) = 0;
  virtual HRESULT get_MediaType(AM_MEDIA_TYPE * type) = 0;
  virtual HRESULT put_MediaType(const AM_MEDIA_TYPE* type) = 0;  // E_NOTIMPL
};
