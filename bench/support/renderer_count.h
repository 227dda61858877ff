// The samples a renderer took, summed over its pins' statistics.
#pragma once

#include "com/comptr.h"
#include "dshow/filters/platform_filters.h"
#include "strmbase/stream_interfaces.h"

namespace benchsupport {

// Walks the renderer's pins and adds up the sample count each one's IRendererPinStatistics
// reports; a renderer with no such pin gives 0.
inline LONGLONG RenderedSamples(IBaseFilter* renderer) {
  CComPtr<IEnumPins> pins;
  renderer->EnumPins(&pins);
  LONGLONG total = 0;
  for (IPin* pin = nullptr; pins->Next(1, &pin, nullptr) == S_OK;) {
    CComPtr<IPin> held;
    // Next hands out a reference; Attach takes it over without adding another, so it is released
    // on the `continue` path too.
    held.Attach(pin);
    CComPtr<IRendererPinStatistics> statistics;
    if (FAILED(held->QueryInterface(IID_IRendererPinStatistics, reinterpret_cast<void**>(&statistics)))) continue;
    LONGLONG samples = 0, bytes = 0;
    BOOL ended = FALSE;
    statistics->GetStatistics(&samples, &bytes, &ended);
    total += samples;
  }
  return total;
}

}  // namespace benchsupport
