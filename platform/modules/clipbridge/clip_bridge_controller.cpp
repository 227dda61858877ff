// The clip bridge component's controller; threads and locks: see clip_bridge_controller.h.
#include "platform/modules/clipbridge/clip_bridge_controller.h"

#include <set>
#include <vector>

#include "com/cocreate.h"
#include "platform/modules/clipbridge/bridge_sink.h"
#include "strmbase/graph_walk.h"
#include "strmbase/uuids.h"

namespace clipbridge {
namespace {

// Builds and joins the graphs on behalf of the engine. Streams have to be declared first, since
// each sink is made with the inputs declared by then. A clip's graph is rendered with the sink
// already in it, pruned to what feeds the sink, and judged by what the sink received. The render
// source takes its formats from a connected sink, and bridging then tells the source which sink
// feeds it. Sinks and sources come back as plain IUnknown pointers, so the later calls have to
// recognise their own filters again.
constexpr HRESULT kUnsupportedAudio = static_cast<HRESULT>(0x8004025C);  // VFW_E_UNSUPPORTED_AUDIO
constexpr HRESULT kUnsupportedVideo = static_cast<HRESULT>(0x8004025D);  // VFW_E_UNSUPPORTED_VIDEO

std::vector<CComPtr<IPin>> PinsOf(IBaseFilter* filter) {
  std::vector<CComPtr<IPin>> pins;
  CComPtr<IEnumPins> pinEnum;
  if (FAILED(filter->EnumPins(&pinEnum))) return pins;
  // The pointer is released before each Next, because Next writes over it without releasing what
  // it held.
  for (CComPtr<IPin> pin; pinEnum->Next(1, &pin, nullptr) == S_OK; pin.Release()) pins.push_back(pin);
  return pins;
}

PIN_DIRECTION DirectionOf(IPin* pin) {
  PIN_DIRECTION direction = PINDIR_INPUT;
  pin->QueryDirection(&direction);
  return direction;
}

bool IsConnected(IPin* pin) {
  CComPtr<IPin> peer;
  return pin->ConnectedTo(&peer) == S_OK;
}

// The filters whose media reaches `sink`, the sink included.
std::set<IBaseFilter*> UpstreamOf(IBaseFilter* sink) {
  // The set doubles as the visited mark: a filter reached by two paths, such as a splitter feeding
  // both inputs, is walked once.
  std::set<IBaseFilter*> found{sink};
  std::vector<IBaseFilter*> open{sink};
  while (!open.empty()) {
    IBaseFilter* filter = open.back();
    open.pop_back();
    for (const CComPtr<IPin>& pin : PinsOf(filter)) {
      CComPtr<IPin> peer;
      if (DirectionOf(pin) != PINDIR_INPUT || pin->ConnectedTo(&peer) != S_OK) continue;
      IBaseFilter* up = GetPinOwner(peer);
      if (up && found.insert(up).second) open.push_back(up);
    }
  }
  return found;
}

// Takes out what rendering added for streams the sink does not take (other renderers and their chains).
void RemoveOthers(IGraphBuilder* graph, IBaseFilter* sink) {
  const std::set<IBaseFilter*> kept = UpstreamOf(sink);
  // Collected first and removed afterwards, because changing the graph puts a running filter
  // enumerator out of sync.
  std::vector<CComPtr<IBaseFilter>> others;
  CComPtr<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(&filters))) return;
  for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
    if (!kept.count(filter)) others.push_back(filter);
  }
  for (const CComPtr<IBaseFilter>& filter : others) graph->RemoveFilter(filter);
}

// Whether a filter of the graph has an unconnected output of that major type: a stream the sink did not get.
bool HasUnreachedStream(IGraphBuilder* graph, const GUID& major) {
  CComPtr<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(&filters))) return false;
  for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
    for (const CComPtr<IPin>& pin : PinsOf(filter)) {
      if (DirectionOf(pin) != PINDIR_OUTPUT || IsConnected(pin)) continue;
      CComPtr<IEnumMediaTypes> types;
      if (FAILED(pin->EnumMediaTypes(&types))) continue;
      AM_MEDIA_TYPE* type = nullptr;
      bool match = false;
      while (!match && types->Next(1, &type, nullptr) == S_OK) {
        // The comparison has to come before the type is freed on the next line.
        match = type->majortype == major;
        DeleteMediaType(type);
      }
      if (match) return true;
    }
  }
  return false;
}

// The pointer returned carries no reference; the caller's own reference to the object has to keep
// the sink alive.
BridgeSink* SinkOf(IUnknown* object) {
  CComQIPtr<IClipBridgeSink> sink(object);
  return sink ? static_cast<BridgeSink*>(sink.p) : nullptr;
}

// Recognises the render source by its class ID, which is what the downcast relies on. Like SinkOf,
// it returns a pointer without a reference.
RenderSource* SourceOf(IUnknown* object) {
  CComQIPtr<IBaseFilter> filter(object);
  CLSID clsid = GUID_NULL;
  if (!filter || FAILED(filter->GetClassID(&clsid)) || clsid != CLSID_ClipBridgeSource) return nullptr;
  return static_cast<RenderSource*>(filter.p);
}

}  // namespace

ClipBridgeController::ClipBridgeController() : CUnknown(L"Clip bridge controller", nullptr) {}

// The object is returned with no reference counted yet, as the base classes' factory expects.
CUnknown* ClipBridgeController::CreateInstance(IUnknown* outer, HRESULT* result) {
  if (outer) {
    *result = CLASS_E_NOAGGREGATION;
    return nullptr;
  }
  return new ClipBridgeController();
}

HRESULT ClipBridgeController::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (iid == IID_IClipBridgeController || iid == IID_IDispatch) {
    return GetInterface(static_cast<IClipBridgeController*>(this), object);
  }
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT ClipBridgeController::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

// The flags only add up: declaring a kind twice changes nothing, and a declaration can't be taken
// back.
HRESULT ClipBridgeController::DeclareStream(BOOL isVideo, LONG, LONG) {
  (isVideo ? video_ : audio_) = true;
  return S_OK;
}

HRESULT ClipBridgeController::AttachSinkToGraph(IUnknown* graph, IUnknown** sink) {
  CComQIPtr<IGraphBuilder> builder(graph);
  if (!builder || !sink) return E_POINTER;
  if (!video_ && !audio_) return E_UNEXPECTED;
  HRESULT hr = S_OK;
  // The smart pointer takes the first reference at once, so a failing constructor result or
  // AddFilter frees the sink on return.
  CComPtr<IBaseFilter> filter(static_cast<IBaseFilter*>(new BridgeSink(video_, audio_, &hr)));
  if (FAILED(hr)) return hr;
  if (FAILED(hr = builder->AddFilter(filter, L"Clip Bridge Sink"))) return hr;
  return filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(sink));
}

HRESULT ClipBridgeController::BuildClipGraph(BSTR fileName, IUnknown* graph, IUnknown** sink) {
  CComQIPtr<IGraphBuilder> builder(graph);
  if (!builder || !sink || !fileName) return E_POINTER;
  CComPtr<IUnknown> sinkObject;
  // The sink goes in before Render, so that intelligent connect finds its inputs among the filters
  // already in the graph.
  HRESULT hr = AttachSinkToGraph(graph, &sinkObject);
  if (FAILED(hr)) return hr;
  CComQIPtr<IBaseFilter> sinkFilter(sinkObject.p);
  CComPtr<IBaseFilter> reader;
  hr = CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                        reinterpret_cast<void**>(&reader));
  if (FAILED(hr)) return hr;
  if (FAILED(hr = builder->AddFilter(reader, fileName))) return hr;
  CComQIPtr<IFileSourceFilter> file(reader.p);
  if (!file) return E_NOINTERFACE;
  if (FAILED(hr = file->Load(fileName, nullptr))) return hr;
  IPin* output = FindFirstPin(reader, PINDIR_OUTPUT);
  if (!output) return VFW_E_CANNOT_RENDER;
  // Not returned at once: a render that failed for one stream may still have connected another, so
  // the sink's inputs decide below.
  const HRESULT rendered = builder->Render(output);
  // Has to run before the checks below: removing another renderer's chain leaves the output that
  // fed it unconnected, which is how HasUnreachedStream finds it.
  RemoveOthers(builder, sinkFilter);
  bool carried[kStreamKinds] = {};
  SinkOf(sinkObject)->Carried(carried);
  // A declared stream that the file lacks is no error: a silent clip has no open audio output and
  // passes with its video alone.
  if (audio_ && !carried[kAudioStream] && HasUnreachedStream(builder, MEDIATYPE_Audio)) return kUnsupportedAudio;
  if (video_ && !carried[kVideoStream] && HasUnreachedStream(builder, MEDIATYPE_Video)) return kUnsupportedVideo;
  // With no input connected, RemoveOthers kept nothing but the sink, so neither check above
  // matches. A Render that reported success, for instance by connecting other renderers, still
  // becomes a failure here.
  if (!carried[kVideoStream] && !carried[kAudioStream]) return FAILED(rendered) ? rendered : VFW_E_CANNOT_RENDER;
  *sink = sinkObject.Detach();
  return S_OK;
}

// The sink's inputs have to be connected by now: their types fix the source's formats, and a kind
// without a type gets no output.
HRESULT ClipBridgeController::AttachRenderSource(IUnknown* sink, IUnknown* renderGraph, LONG, IUnknown** source) {
  BridgeSink* bridgeSink = SinkOf(sink);
  CComQIPtr<IGraphBuilder> builder(renderGraph);
  if (!bridgeSink || !builder || !source) return E_POINTER;
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> filter(static_cast<IBaseFilter*>(
      new RenderSource(bridgeSink->ConnectedType(kVideoStream), bridgeSink->ConnectedType(kAudioStream), &hr)));
  if (FAILED(hr)) return hr;
  if (FAILED(hr = builder->AddFilter(filter, L"Clip Bridge Source"))) return hr;
  return filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(source));
}

HRESULT ClipBridgeController::BridgeGraphs(IUnknown* sink, IUnknown* source, BOOL partial) {
  if (!sink && !source) {
    RenderSource::DisconnectAll();
    return S_OK;
  }
  BridgeSink* bridgeSink = SinkOf(sink);
  RenderSource* renderSource = SourceOf(source);
  if (!bridgeSink || !renderSource) return E_INVALIDARG;
  bool carried[kStreamKinds] = {};
  bridgeSink->Carried(carried);
  // The source learns its feeder before the sink learns its target; samples arriving in the
  // opposite order would be refused as coming from an unknown feeder.
  renderSource->Bridge(bridgeSink, carried, partial != FALSE, target_);
  bridgeSink->SetTarget(renderSource);
  return S_OK;
}

// The target is copied into a render source when it is bridged, so a change reaches a source at
// its next BridgeGraphs.
HRESULT ClipBridgeController::SetNotifyTarget(LONG_PTR window, UINT message) {
  target_ = NotifyTarget{reinterpret_cast<HWND>(window), message};
  return S_OK;
}

HRESULT ClipBridgeController::SetTimingValue(LONG) { return S_OK; }

// Reaches every live render source in the process, whichever controller made it.
HRESULT ClipBridgeController::RestartSegment() {
  RenderSource::RestartAll();
  return S_OK;
}

}  // namespace clipbridge
