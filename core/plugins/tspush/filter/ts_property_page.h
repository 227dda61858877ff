// CTSWriterProperties: the TS writer's one property page, the segment size
// in seconds through the filter's ICodecAPI.
//
// Threads: the property frame's (the UI thread) only.
#pragma once

#include "com/codecapi.h"
#include "com/comptr.h"
#include "strmbase/page_support.h"

inline constexpr int kSegmentSizeEdit = 1009;

class CTSWriterProperties final : public CInterfacePage<ICodecAPI> {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  HRESULT OnActivate() override;
  HRESULT OnApplyChanges() override;

 private:
  explicit CTSWriterProperties(IUnknown* outer);
};
