// The resizer filter's control interface as the engine calls it: the output
// size with its mode, and the origin of the cropped region. The resizer
// module itself is not part of this build yet; the engine's resizer steps
// fail the way a missing module makes them fail.
#pragma once

#include "com/guidliteral.h"
#include "com/unknown.h"
#include "strmbase/interfaces.h"

namespace engine {

// Modes of SetSize: 0 stretch, 1 crop the region, 2 keep the aspect ratio
// with padding, 3 keep it by cropping.
ORVA_INTERFACE(IOrvaVideoResize, "AE3989A8-FA74-41B7-9AC9-BCF35CC89325") : public IUnknown {
  virtual HRESULT GetSize(int* width, int* height, int* mode) = 0;
  virtual HRESULT GetInputSize(int* width, int* height) = 0;
  virtual HRESULT SetSize(int width, int height, int mode) = 0;
  virtual HRESULT SetRegionOrigin(int left, int top) = 0;
  virtual HRESULT GetMediaType(AM_MEDIA_TYPE * type) = 0;
  virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT SetInterpolation(int interpolation) = 0;
  virtual HRESULT SetCifAutoCrop(int autoCrop) = 0;
  virtual HRESULT SetDeinterlaceMode(int mode) = 0;
};

}  // namespace engine
