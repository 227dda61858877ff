// A decoder between the tests' frame source and the null renderer, with no
// clock, run to its end; the samples the renderer took.
#pragma once

#include <cstdio>
#include <vector>

#include "com/cocreate.h"
#include "com/comptr.h"
#include "dshow/filters/platform_filters.h"
#include "strmbase/stream_interfaces.h"
#include "support/video_test_filters.h"

namespace benchsupport {

inline LONGLONG RenderedSamples(IBaseFilter* renderer) {
  CComPtr<IEnumPins> pins;
  renderer->EnumPins(&pins);
  LONGLONG total = 0;
  for (IPin* pin = nullptr; pins->Next(1, &pin, nullptr) == S_OK;) {
    CComPtr<IPin> held;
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

// source (`frames` of `input`) -> `decoder` -> null renderer (of `output`,
// or a type the pins agree); false when it does not connect or run to its end.
inline bool RunToNullRenderer(IBaseFilter* decoder, const CMediaType& input,
                              const std::vector<videotest::Frame>& frames, const CMediaType* output,
                              LONGLONG* rendered) {
  videotest::VideoGraph graph;
  CComPtr<IBaseFilter> renderer;
  CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                   reinterpret_cast<void**>(&renderer));
  auto* source = new videotest::FrameSource(input, frames);
  CComPtr<IBaseFilter> sourceRef(source);
  graph.Add(sourceRef, L"source");
  graph.Add(decoder, L"decoder");
  graph.Add(renderer, L"renderer");
  CComPtr<IMediaFilter> media;
  graph.Graph()->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&media));
  if (media) media->SetSyncSource(nullptr);
  if (graph.Connect(source->Output(), videotest::FreePin(decoder, PINDIR_INPUT), &input) != S_OK ||
      graph.Connect(videotest::FreePin(decoder, PINDIR_OUTPUT), videotest::FreePin(renderer, PINDIR_INPUT), output) !=
          S_OK) {
    std::fprintf(stderr, "the graph does not connect\n");
    return false;
  }
  if (graph.RunToEnd(600000) != S_OK) return false;
  *rendered = RenderedSamples(renderer);
  return true;
}

}  // namespace benchsupport
