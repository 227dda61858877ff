/*
 * Hosts a filter graph inside the test process and reports each outcome as text, where an empty
 * string means success. Build has to succeed before Run, because it creates the graph that Run
 * queries for its control and event interfaces. Run then polls for events on the calling thread,
 * so both callbacks execute there, between waits, while the graph is running.
 */
#include "writer_graph.h"

#include <chrono>
#include <cstdio>

#include "com/cocreate.h"
#include "dshow/filters/platform_filters.h"
#include "dshow/graph_topology.h"
#include "strmbase/evcode.h"
#include "winbase/text.h"

namespace e2e {
namespace {

constexpr LONG kEventWaitMs = 50;

std::string Failed(const char* what, HRESULT hr) {
  char text[128];
  std::snprintf(text, sizeof text, "%s: hr=0x%08X", what, static_cast<unsigned>(hr));
  return text;
}

}  // namespace

// The query adds the reference that writer_ then owns, so a filter passed in with a count of zero
// lives until that is released. A failed CoInitializeEx is remembered, since only a successful one
// may be balanced by CoUninitialize.
WriterGraph::WriterGraph(CUnknown* writer) {
  initialised_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  writer->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&writer_));
}

WriterGraph::~WriterGraph() {
  // Released by hand because the members' own destructors run after this body, which would be
  // after CoUninitialize.
  graph_.Release();
  writer_.Release();
  if (initialised_) CoUninitialize();
}

std::string WriterGraph::Build(const std::string& clip, bool live, const std::string& destination) {
  CComPtr<IBaseFilter> source;
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph_));
  if (SUCCEEDED(hr)) {
    hr = CoCreateInstance(CLSID_DemuxSource, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          reinterpret_cast<void**>(&source));
  }
  if (FAILED(hr)) return Failed("cannot create the graph and its source", hr);
  CComPtr<IFileSourceFilter> file;
  CComPtr<IDemuxSourceSettings> settings;
  CComPtr<IFileSinkFilter> sink;
  hr = graph_->AddFilter(source, L"source");
  if (SUCCEEDED(hr)) hr = graph_->AddFilter(writer_, L"writer");
  if (SUCCEEDED(hr)) hr = source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file));
  if (SUCCEEDED(hr)) hr = file->Load(winbase::ToWide(clip).c_str(), nullptr);
  if (SUCCEEDED(hr)) hr = source->QueryInterface(IID_IDemuxSourceSettings, reinterpret_cast<void**>(&settings));
  if (SUCCEEDED(hr)) hr = settings->SetLive(live ? TRUE : FALSE);
  if (SUCCEEDED(hr)) hr = writer_->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink));
  if (SUCCEEDED(hr)) hr = sink->SetFileName(winbase::ToWide(destination).c_str(), nullptr);
  if (FAILED(hr)) return Failed("cannot set up the source and the writer", hr);
  // Video first, then audio, on both sides.
  const auto outputs = dshow::PinsOf(source, PINDIR_OUTPUT);
  const auto inputs = dshow::PinsOf(writer_, PINDIR_INPUT);
  // Pins pair up by index and the shorter list sets the count, so a pin without a partner stays
  // unconnected.
  for (std::size_t i = 0; i < outputs.size() && i < inputs.size(); ++i) {
    hr = graph_->Connect(outputs[i], inputs[i]);
    if (FAILED(hr)) return Failed("cannot connect the source to the writer", hr);
  }
  return {};
}

std::string WriterGraph::Run(int limitMs, const EventHandler& onEvent, int atMs, const std::function<void()>& onTime) {
  CComPtr<IMediaControl> control;
  CComPtr<IMediaEvent> events;
  HRESULT hr = graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
  if (SUCCEEDED(hr)) hr = graph_->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
  if (SUCCEEDED(hr)) hr = control->Run();
  if (FAILED(hr)) return Failed("cannot run the graph", hr);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const auto elapsedMs = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  };
  std::string result = "the graph did not complete in time";
  // A negative time counts as already done, so the empty default onTime is never called.
  bool acted = atMs < 0;
  // Time is checked only between waits: with no events, an action set for 1000 ms may start about
  // 50 ms late, and the limit can be overrun likewise.
  while (elapsedMs() < limitMs) {
    if (!acted && elapsedMs() >= atMs) {
      acted = true;
      onTime();
    }
    LONG code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    if (events->GetEvent(&code, &param1, &param2, kEventWaitMs) != S_OK) continue;
    // The handler runs before the parameters are freed, as they may point to memory the event
    // owns; it must copy what it wants to keep.
    onEvent(code, param1, param2);
    events->FreeEventParams(code, param1, param2);
    if (code == EC_COMPLETE) {
      result.clear();
      break;
    }
    if (code == EC_ERRORABORT) {
      result = Failed("the graph stopped on an error", static_cast<HRESULT>(param1));
      break;
    }
  }
  control->Stop();
  return result;
}

}  // namespace e2e
