// A splitter between File Source (Async) and a null renderer per output, with
// no clock, run to its end: demultiplexing as fast as it goes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "com/cocreate.h"
#include "com/comptr.h"
#include "core/plugins/splitters/framework/base_splitter_filter.h"
#include "dshow/filters/platform_filters.h"
#include "support/video_test_filters.h"

namespace benchsupport {

// Takes `splitter` over; `outputs` gets its output pins' count. False when a
// step fails.
inline bool RunSplitterToNullRenderers(const std::filesystem::path& path, CBaseSplitterFilter* splitter,
                                       int* outputs) {
  CComPtr<IBaseFilter> splitterFilter(static_cast<IBaseFilter*>(splitter));
  videotest::VideoGraph graph;
  CComPtr<IBaseFilter> source;
  CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                   reinterpret_cast<void**>(&source));
  CComPtr<IFileSourceFilter> load;
  if (!source || source.QueryInterface(&load) != S_OK || load->Load(path.wstring().c_str(), nullptr) != S_OK) {
    return false;
  }
  graph.Add(source, L"source");
  graph.Add(splitterFilter, L"splitter");
  CComPtr<IMediaFilter> media;
  graph.Graph()->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&media));
  if (media) media->SetSyncSource(nullptr);
  if (graph.Connect(videotest::FreePin(source, PINDIR_OUTPUT), splitter->InputPin()) != S_OK) return false;
  std::vector<CComPtr<IBaseFilter>> renderers;
  *outputs = splitter->GetPinCount() - 1;
  for (int i = 0; i < *outputs; ++i) {
    CComPtr<IBaseFilter> renderer;
    CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                     reinterpret_cast<void**>(&renderer));
    graph.Add(renderer, (L"renderer " + std::to_wstring(i)).c_str());
    if (graph.Connect(splitter->GetPin(i), videotest::FreePin(renderer, PINDIR_INPUT)) != S_OK) return false;
    renderers.push_back(renderer);
  }
  return graph.RunToEnd(600000) == S_OK;
}

}  // namespace benchsupport
