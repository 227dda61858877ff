// Capture device checks and source inspection: whether a device
// can be used now (a graph of its own with a null renderer, paused, never
// run), the configured format tried on the selected devices in a throw-away
// graph, and what a source filter delivers.
// Runs on the caller's thread. CheckVideoFormat holds m_graphLock for its
// whole run, so no graph is built meanwhile, and uses a capture graph
// builder of its own (the graph's pointer is never written here); the busy
// test and the inspections use private graphs or the graph under construction.
#include "com/cocreate.h"
#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_enum.h"
#include "engine/pipeline/graph_utils.h"
#include "strmbase/uuids.h"

namespace engine {
namespace {

constexpr HRESULT kUnhandledException = 574;
// Stream subtypes that carry audio only: MPEG-1 audio and WAVE.
constexpr GUID kSubtypeMpeg1Audio = MEDIASUBTYPE_MPEG1AudioPayload;
constexpr GUID kSubtypeWave = com::GuidLiteral("{E436EB8B-524F-11CE-9F53-0020AF0BA770}");

// A success code that comes with a null pointer is turned into E_FAIL, so callers need only test
// the result. The builder is tied to the graph last, once both objects exist.
HRESULT CreateTestGraph(CGraphBuilder& engine, CComPtr<IGraphBuilder>& graph, CComPtr<ICaptureGraphBuilder2>& builder) {
  HRESULT hr = engine.CreateInstanceOfGraphBuilder(&graph);
  if (FAILED(hr) || !graph) return FAILED(hr) ? hr : E_FAIL;
  hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_ALL, IID_ICaptureGraphBuilder2,
                        reinterpret_cast<void**>(&builder));
  if (FAILED(hr) || !builder) {
    LogErrorW(0, L"Can't create CaptureGraphBuilder COM Object");
    return FAILED(hr) ? hr : E_FAIL;
  }
  return builder->SetFiltergraph(graph);
}

// The first connected output pin of the filter (a new reference), or null.
CComPtr<IPin> ConnectedOutput(IBaseFilter* filter) {
  const std::vector<CComPtr<IPin>> outputs = ConnectedPins(filter, PINDIR_OUTPUT);
  return outputs.empty() ? nullptr : outputs.front();
}

}  // namespace

// Both ends of the range count as non-devices: kSourceFile, kSourceIpCamera and the values between
// them give false. Negative values are not singled out here; CheckVideoFormat skips them
// beforehand.
bool IsCaptureDeviceSource(int source) { return source < kSourceFile || source > kSourceIpCamera; }

// Walks downstream along the first connected output of each filter until a connection carries
// video or audio, and returns the filter on its upstream side. For a file source linked by a byte
// stream to a splitter with a video output, that is the splitter; a start filter that already
// delivers video is returned itself. The caller owns the returned reference, and the result is
// null when the chain ends first.
HRESULT FindDemuxerFilter(IBaseFilter* start, IBaseFilter** filter) {
  if (!filter) return E_POINTER;
  *filter = nullptr;
  CComPtr<IBaseFilter> current = start;
  while (current) {
    CComPtr<IPin> output = ConnectedOutput(current);
    if (!output) return E_FAIL;
    AM_MEDIA_TYPE type{};
    // A connection whose type can't be read is treated like a byte stream: the walk moves on to
    // the next filter instead of failing.
    if (SUCCEEDED(output->ConnectionMediaType(&type))) {
      const bool media = type.majortype == MEDIATYPE_Video || type.majortype == MEDIATYPE_Audio;
      // The media type owns a format block, so it is freed on both paths; the verdict is taken
      // before that.
      FreeMediaType(type);
      if (media) return current.CopyTo(filter);
    }
    CComPtr<IPin> peer;
    PIN_INFO info{};
    if (FAILED(output->ConnectedTo(&peer)) || !peer || FAILED(peer->QueryPinInfo(&info)) || !info.pFilter) {
      return E_FAIL;
    }
    current.Attach(info.pFilter);  // takes the reference the pin information carries
  }
  return E_FAIL;
}

// The result adds up as bits: 1 for audio, 2 for video, 3 for both, 0 for neither. It rests on the
// types the pins offer, not on connections, so it also works on an unconnected filter. A pin that
// can't enumerate its types is passed over.
int CGraphBuilder::GetSourceMediaKinds(IBaseFilter* filter) {
  bool video = false, audio = false, streamAudio = false;
  for (const CComPtr<IPin>& pin : FilterPins(filter)) {
    CComPtr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(&types)) || !types) continue;
    AM_MEDIA_TYPE* type = nullptr;
    while (types->Next(1, &type, nullptr) == S_OK && type) {
      if (type->majortype == MEDIATYPE_Video) {
        video = true;
      } else if (type->majortype == MEDIATYPE_Audio) {
        audio = true;
        // This side effect only raises the flag; nothing in this method lowers it for a source
        // without AC-3.
        if (type->subtype == MEDIASUBTYPE_DOLBY_AC3) m_sourceAudioIsAC3.store(1);
      } else if (type->majortype == MEDIATYPE_Stream && !streamAudio) {
        // A byte stream doesn't tell its contents before it is demultiplexed, so it counts as
        // video and audio unless its subtype is one of the audio ones. After such a subtype, later
        // stream types are ignored: audio followed by an unspecific stream type still gives 1, not
        // 3.
        if (type->subtype == kSubtypeMpeg1Audio || type->subtype == MEDIASUBTYPE_PCM ||
            type->subtype == kSubtypeWave) {
          audio = streamAudio = true;
        } else {
          video = audio = true;
        }
      }
      DeleteMediaType(type);
      type = nullptr;
    }
  }
  return video && audio ? 3 : video ? 2 : audio ? 1 : 0;
}

// Builds device and null renderer in a private graph and pauses it, because a capture device can
// accept a connection and still refuse when it has to start up. A failed connection skips the
// pause, and its code is returned.
HRESULT CGraphBuilder::CheckIfDeviceIsBusy(bool video, int index) {
  CComPtr<IGraphBuilder> graph;
  CComPtr<ICaptureGraphBuilder2> builder;
  HRESULT hr = CreateTestGraph(*this, graph, builder);
  if (FAILED(hr)) return hr;
  CComPtr<IBaseFilter> renderer;
  hr = CreateFilter(&renderer, CLSID_NullRenderer, L"CheckIfDeviceIsBusy: Can't create null renderer", nullptr);
  if (FAILED(hr)) return hr;
  hr = graph->AddFilter(renderer, L"Null Renderer");
  if (FAILED(hr)) return hr;
  CComPtr<IBaseFilter> device;
  if (video) {
    if (SUCCEEDED(CreateSourceFilter(true, index, &device)) && device &&
        SUCCEEDED(graph->AddFilter(device, L"Capture"))) {
      SetupCrossbar(device, builder);
      hr = FiltersConnect(graph, device, renderer, GUID_NULL, false, false, true, false, nullptr);
    }
  } else if (SUCCEEDED(GetCaptureDevice(false, index, &device)) && device) {
    hr = graph->AddFilter(device, L"Audio Capture Source");
    if (SUCCEEDED(hr)) hr = FiltersConnect(graph, device, renderer, GUID_NULL, false, false, false, false, nullptr);
  }
  if (SUCCEEDED(hr)) {
    CComQIPtr<IMediaControl> control(graph.p);
    if (!control) {
      hr = E_NOINTERFACE;
    } else {
      // The pause enters driver code, so an exception there is turned into a result and the
      // clean-up below still runs.
      try {
        hr = control->Pause();
      } catch (...) {
        LogErrorA(0, "Exception in Control.Pause(), probably capture driver issue");
        hr = kUnhandledException;
      }
      // Stop follows a failed pause too, since some filters may already have left the stopped
      // state, and they should be stopped before they are taken out of the graph.
      control->Stop();
    }
  }
  RemoveAllFilters(graph);
  return hr;
}

// Returns S_OK without testing anything when a graph already exists, so success doesn't prove that
// the format was tried.
HRESULT CGraphBuilder::CheckVideoFormat() {
  LoadSettingsOnFirstUse();
  COwnedLockGuard graphGuard(m_graphLock);
  {
    // The pointer lock is needed for this look only. m_graphLock, held to the end, keeps a new
    // graph from being built after the test.
    std::lock_guard guard(m_graphPointersLock);
    if (m_graph.m_pCaptureGraphBuilder || m_graph.m_pGraph) {
      orvaDbgLog(TRACE, 1, L"Check video format aborted, because preview or streaming is running");
      return S_OK;
    }
  }
  orvaDbgLog(TRACE, 1, L"Check video format");
  CComPtr<IGraphBuilder> graph;
  CComPtr<ICaptureGraphBuilder2> builder;
  HRESULT hr = CreateTestGraph(*this, graph, builder);
  if (FAILED(hr)) {
    LogErrorW(0, L"CheckFormat: Can't create FilterGraph COM Object");
    return hr;
  }
  // Works on a copy, so a settings change during the slow device calls can't alter the slots
  // halfway through. The second slot takes part only in mixer mode.
  const EngineSettings s = Settings();
  for (int slot = 0; slot < (s.m_videoMixerMode ? 2 : 1); ++slot) {
    const int source = s.m_videoSource[slot];
    if (source < 0) continue;
    CComPtr<IBaseFilter> filter;
    try {
      if (FAILED(CreateSourceFilter(true, source, &filter)) || !filter) {
        LogErrorA(0, "CheckFormat: %d Can't get capture filter %d from list", slot, source);
        // S_FALSE marks a source that couldn't be created without counting as a failure under
        // FAILED; the next slot is still tried.
        hr = S_FALSE;
        continue;
      }
      if (FAILED(graph->AddFilter(filter, L"Video Capture Source"))) {
        LogErrorA(0, "CheckFormat: Can't add video capture filter to graph");
      }
      // A file brings its own format, so there is nothing to configure and creating the filter is
      // enough.
      if (source != kSourceFile) {
        hr = ConfigureVideoCaptureDevice(filter, slot, builder);
        if (FAILED(hr)) {
          orvaDbgLog(TRACE, 1, L"ConfigureVideoCaptureDevice failed");
          // A source without the stream configuration interface can't be told a format. That is
          // acceptable for non-devices such as an IP camera, but the same E_NOINTERFACE from a
          // capture device stays an error.
          if (hr == E_NOINTERFACE && !IsCaptureDeviceSource(source)) {
            orvaDbgLog(TRACE, 1, L"ConfigureVideoCaptureDevice: Source does not support StreamConfig");
            hr = S_OK;
          } else {
            orvaDbgLog(TRACE, 1, L"ConfigureVideoCaptureDevice: failed");
          }
        }
      } else {
        hr = S_OK;
      }
    } catch (...) {
      // The try block lies inside the loop, so an exception ends this slot only and the filters
      // are still removed below.
      LogErrorA(0, "CheckFormat: Exception during CheckFormat operation");
      hr = kUnhandledException;
    }
  }
  RemoveAllFilters(graph);
  return hr;
}

}  // namespace engine
