// The audio branch after the audio source: the audio volume filter and the
// audio tee by the audio preview mode, and the renderers the chain ends in.
// Runs on the building thread under m_graphLock; the renderer's volume
// control is stored under m_graphPointersLock.
#include "common/debuglog.h"
#include "core/plugins/processing/gainstage/gainstage_interfaces.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"
#include "strmbase/uuids.h"

namespace engine {

HRESULT CGraphBuilder::SetupAudioPreview(IBaseFilter* audioTee, CComPtr<IBaseFilter>& tail, std::wstring& tailName) {
  const EngineSettings settings = Settings();
  const int mode = settings.m_audioPreview;
  HRESULT hr = S_OK;
  if (mode == 1 || mode == 2) {
    hr = AddAudioVolume();
    if (SUCCEEDED(hr)) {
      CComPtr<IBaseFilter> volume = GraphInterfaces().m_pAudioVol;
      hr = ConnectFilters(tail, volume, false, L"connect AudioCaptureSource->AudioVolume");
      if (FAILED(hr)) return hr;
      tail = volume;
      tailName = L"AudioVolume";
    }
  }
  if (CComQIPtr<IAudioVolumeMix> mix(GraphInterfaces().m_pAudioVol.p); mix) {
    const bool mono = settings.m_audioMonoOutput == 1;
    if (SUCCEEDED(mix->SetMixToMono(mono))) {
      orvaDbgLog(TRACE, 3, L"CGraphBuilder::SetupAudioPreview: audio volume filter: set mix to mono: %s",
                 mono ? L"on" : L"off");
    } else {
      orvaDbgLog(TRACE, 1, L"CGraphBuilder::SetupAudioPreview: audio volume filter: set mix to mono failed - output pin "
                           L"connected?");
    }
  } else if (GraphInterfaces().m_pAudioVol) {
    orvaDbgLog(TRACE, 1, L"CGraphBuilder::SetupAudioPreview Error: could not get interface for audio volume filter");
  }
  if (mode == 2 || mode == 3) {
    if (FAILED(hr = AddFilter(audioTee, L"Audio Smart Tee"))) return hr;
    hr = ConnectFilters(tail, audioTee, false, L"connect %s->SmartTee", tailName.c_str());
    if (FAILED(hr)) return hr;
    tail = audioTee;
    tailName = L"Audio Smart Tee";
  }
  return hr;
}

// A preview ends the chain in a null renderer (modes 0 and 1, the latter
// only after a volume filter); modes 2 and 3 play it on the audible renderer
// when a picture is shown or grabbed. The renderer's volume starts at 0.
HRESULT CGraphBuilder::SetupAudioRenderers(bool broadcast, IBaseFilter* audioRenderer, IBaseFilter* tail,
                                           const std::wstring& tailName) {
  const EngineSettings settings = Settings();
  const int mode = settings.m_audioPreview;
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> renderer;
  const bool hasVolume = GraphInterfaces().m_pAudioVol != nullptr;
  if (!broadcast && ((hasVolume && mode == 1) || mode == 0)) {
    hr = CreateFilter(&renderer.p, CLSID_NullRenderer, L"Can't create null renderer for audio preview", nullptr);
    if (renderer) {
      AddFilter(renderer, L"Audio Renderer");
      hr = ConnectFilters(tail, renderer, false, L"connect %s->AudioRenderer", tailName.c_str());
    }
  }
  if (!settings.m_streamFilesDirectly && (mode == 2 || mode == 3) &&
      (settings.m_previewEnabled || settings.m_useSampleGrabber)) {
    renderer = audioRenderer;
    hr = AddFilter(renderer, L"Audio Renderer");
    if (SUCCEEDED(hr)) hr = ConnectFilters(tail, renderer, false, L"connect %s->AudioRenderer", tailName.c_str());
  }
  if (renderer) {
    {
      std::lock_guard guard(m_graphPointersLock);
      m_graph.m_pAudioRenderer = CComQIPtr<IBasicAudio>(renderer.p);
    }
    SetAudioPreviewVolume(0);
  }
  return hr;
}

}  // namespace engine
