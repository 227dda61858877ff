// The Smart Tee (CLSID_SmartTee): pins "Input", "Capture" and "Preview". The
// capture output passes every sample on as it came; the preview output gets
// a copy without time stamps, delivered from a thread of its own, and drops
// a frame whenever its buffers are all still on their way (a slow preview
// never holds up capture). Threads and locks: see tee_filter.h.
#pragma once

#include "dshow/filters/tee_filter.h"

class CSmartTee final : public CTeeFilter {
 public:
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);
  explicit CSmartTee(IUnknown* outer);
  HRESULT Receive(IMediaSample* sample) override;

 private:
  void DeliverPreview(IMediaSample* sample);
};
