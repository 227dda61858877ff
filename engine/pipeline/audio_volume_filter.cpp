// The audio volume filter of the audio branch and the levels it reports.
//
// Threads: AddAudioVolume and StopAudioLevels run on the thread that builds
// or destroys the graph; OnAudioLevels on the filter's callback thread;
// GetAudioLevel on the host's meter thread and the remote-control thread.
// Locks: the two levels are fields of the settings record, behind
// m_settingsLock (a leaf lock).
#include "common/debuglog.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"

namespace engine {

// The filter goes into the engine's m_pAudioVol, which the meter threads read.
HRESULT CGraphBuilder::AddAudioVolume() {
  CComPtr<IBaseFilter> volume;
  const HRESULT created = CreateCOMInstance(L"gainstage.ax", CLSID_AudioVolume, &volume);
  if (FAILED(created) || !volume) {
    LogErrorW(0, L"Can't create audio volume filter");
    return FAILED(created) ? created : E_FAIL;
  }
  {
    std::lock_guard guard(m_graphPointersLock);
    m_graph.m_pAudioVol = volume;
  }
  const HRESULT hr = AddFilter(volume, L"orvantis Audio Volume");
  if (FAILED(hr)) return hr;
  CComQIPtr<IAudioVolumeInfo> info(volume.p);
  return info ? info->SetCallback(this, &CGraphBuilder::OnAudioLevels) : hr;
}

void CGraphBuilder::OnAudioLevels(void* context, AudioLevels levels) {
  static_cast<CGraphBuilder*>(context)->UpdateSettings([&](EngineSettings& s) {
    s.m_audioLevel[0] = levels.max[0];
    s.m_audioLevel[1] = levels.max[1];
  });
}

// The filter may outlive the engine's reference (a graph whose stop was let
// go): once this returns it never calls the engine again.
void CGraphBuilder::StopAudioLevels(IBaseFilter* volume) {
  if (CComQIPtr<IAudioVolumeInfo> info(volume); info) info->RemoveCallback(this, &CGraphBuilder::OnAudioLevels);
}

int CGraphBuilder::GetAudioLevel(int channel) {
  const bool metered = [&] {
    std::lock_guard guard(m_graphPointersLock);
    return m_graph.m_pAudioVol != nullptr;
  }();
  std::lock_guard guard(m_settingsLock);
  if (!metered || (channel != 0 && channel != 1)) return m_settings.m_audioVolume;
  return m_settings.m_audioLevel[channel];
}

}  // namespace engine
