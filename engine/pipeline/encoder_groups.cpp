// Encoder groups: outputs that need the same encoding share one video and
// one audio encoder. The grouping classifies every output's destination at
// each broadcast build; the encoder pairs are set up per group, each in the
// slot of its group ordinal. Runs on the thread that builds the graph, under
// m_graphLock; the outputs under m_outputsLock, the slots under m_graphPointersLock.
#include "common/debuglog.h"
#include "engine/pipeline/destination_classification.h"
#include "engine/pipeline/graph_builder.h"
#include "engine/pipeline/graph_utils.h"
#include "engine/pipeline/output_filters.h"

namespace engine {
namespace {

// Kind 0 refined by the active outputs' writers: 1 all MP4 files, 2 all RTMP.
int RefinedKind(int kind, const EncoderGroup& group, const std::vector<OutputConfiguration>& outputs,
                const int (&connected)[kMaxOutputs]) {
  if (kind != 0) return kind;
  bool allMp4 = true;
  bool allRtmp = true;
  for (int i : group.outputs) {
    if (i >= kMaxOutputs || connected[i] != 1) continue;
    const int sinkType = outputs[i].sinkType;
    allMp4 = allMp4 && (sinkType == kSinkMp4 || sinkType == kSinkMp4Other);
    allRtmp = allRtmp && sinkType == kSinkRtmp;
  }
  return allMp4 ? 1 : allRtmp ? 2 : 0;
}

}  // namespace

EncoderGroups CGraphBuilder::EncoderGroupMap() {
  std::lock_guard guard(m_outputsLock);
  return m_encoderGroups;
}

void CGraphBuilder::DetermineEncoderGroup() {
  std::vector<OutputConfiguration> outputs = Outputs();
  for (int i = 0; i < static_cast<int>(outputs.size()); ++i) {
    orvaDbgLog(TRACE, 5, L"DetermineEncoderGroup %d", i);
    outputs[i].sinkType = SetUrl(FullAddress(outputs[i]), 0);
  }
  EncoderGroups groups = GroupOutputs(outputs, [](const OutputConfiguration&) { return 0; });
  // The resizer of each group is kept under its group ordinal, where the wiring looks for it.
  int ordinal = 0;
  for (auto& [key, group] : groups) {
    group.settings.resizeFlag = CheckForResizing(group.settings.resizeWidth, group.settings.resizeHeight, ordinal++);
    outputs[group.outputs.front()].resizeFlag = group.settings.resizeFlag;
  }
  {
    std::lock_guard guard(m_outputsLock);
    for (std::size_t i = 0; i < outputs.size() && i < m_outputConfigurations.size(); ++i) {
      m_outputConfigurations[i].sinkType = outputs[i].sinkType;
      m_outputConfigurations[i].encoderKind = outputs[i].encoderKind;
      m_outputConfigurations[i].resizeFlag = outputs[i].resizeFlag;
    }
    m_encoderGroups = std::move(groups);
  }
}

int CGraphBuilder::SetupEncoders(bool video, bool audio) {
  const std::vector<OutputConfiguration> outputs = Outputs();
  const EncoderGroups groups = EncoderGroupMap();
  int connected[kMaxOutputs] = {};
  {
    std::lock_guard guard(m_graphPointersLock);
    std::copy(std::begin(m_graph.m_sinkConnected), std::end(m_graph.m_sinkConnected), connected);
  }
  int result = 0;
  int ordinal = 0;
  for (const auto& [key, group] : groups) {
    const int slot = ordinal++;
    if (slot >= kMaxOutputs) break;
    const int kind = RefinedKind(group.settings.encoderKind, group, outputs, connected);
    const bool active = std::any_of(group.outputs.begin(), group.outputs.end(),
                                    [&](int i) { return i < kMaxOutputs && connected[i] == 1; });
    if (!active) continue;
    CComPtr<IBaseFilter> videoEncoder;
    CComPtr<IBaseFilter> audioEncoder;
    {
      std::lock_guard guard(m_graphPointersLock);
      videoEncoder = m_graph.m_pVideoEncoder[slot];
      audioEncoder = m_graph.m_pAudioEncoder[slot];
    }
    result |= SetupEncoder(videoEncoder, audioEncoder, kind, group.settings, video, audio);
    std::lock_guard guard(m_graphPointersLock);
    m_graph.m_pVideoEncoder[slot] = videoEncoder;
    m_graph.m_pAudioEncoder[slot] = audioEncoder;
  }
  return result;
}

HRESULT CGraphBuilder::SetupInfTee(CComPtr<IBaseFilter>& tee, const std::wstring& branchName) {
  const std::wstring errorText = L"Can't create InfiniteTee - branch " + branchName;
  HRESULT hr = E_FAIL;
  if (Setting(&EngineSettings::m_win8InfTee)) {
    hr = CreateFilter(&tee, kOrvaInfTee.clsid, errorText.c_str(), kOrvaInfTee.module);
    orvaDbgLog(TRACE, 1, L"CGraphBuilder::SetupInfTee: trying to use orvantis InfTee for %s branch - hr=0x%X",
               branchName.c_str(), hr);
  }
  if (FAILED(hr) || !tee) {
    hr = CreateFilter(&tee, kWindowsInfTeeClsid, errorText.c_str(), nullptr);
    if (FAILED(hr)) return hr;
  }
  const std::wstring name = L"InfTee " + branchName;
  hr = AddFilter(tee, name.c_str());
  if (FAILED(hr)) LogErrorW(0, L"Can't add InfiniteTee filter(%s branch) to graph", branchName.c_str());
  return hr;
}

}  // namespace engine
