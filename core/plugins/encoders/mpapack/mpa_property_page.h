// CMPAEProperties: the MPEG audio encoder's property page: bitrate, rate
// control, layer and "Force MPEG-1" through the filter's ICodecAPI.
//
// Threads: the property frame's (the UI thread) only.
#pragma once

#include "com/codecapi.h"
#include "com/comptr.h"
#include "strmbase/page_support.h"

enum MpaPageControl {
  kMpaForceMpeg1 = 1001,
  kMpaLayerList = 1002,
  kMpaRateControlList = 1003,
  kMpaBitrateList = 1004,
};

class CMPAEProperties final : public CInterfacePage<ICodecAPI> {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  HRESULT OnActivate() override;
  HRESULT OnApplyChanges() override;

 private:
  explicit CMPAEProperties(IUnknown* outer);
};
